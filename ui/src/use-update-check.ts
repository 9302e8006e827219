// Once per start: look for a newer version, install it and restart into it.

import { useEffect } from 'react';
import { restartApp, updateCheck, updateInstall } from './lib/bridge';

let checked = false;

export async function checkForUpdate(): Promise<void> {
  try {
    const offer = await updateCheck();
    if (!offer) return;
    console.log(`[updater] new version ${offer.version} available (current ${offer.currentVersion})`);
    await updateInstall();
    await restartApp();
  } catch (error) {
    console.warn('[updater] check failed:', error);
  }
}

export function useUpdateCheck(): void {
  useEffect(() => {
    if (checked) return;
    checked = true;
    void checkForUpdate();
  }, []);
}
