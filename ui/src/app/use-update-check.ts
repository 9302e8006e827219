// Once per start: look for a newer version, install it and restart into it.

import { useEffect } from 'react';
import { checkForUpdate } from '../lib/updater';

let checked = false;

export function useUpdateCheck(): void {
  useEffect(() => {
    if (checked) return;
    checked = true;
    void checkForUpdate();
  }, []);
}
