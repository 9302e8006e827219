// The words of "Mis datos": the export's file name and how far it has gone.

import { localDateKey } from '../../lib/format';

/** "orbanel-mis-datos-2025-03-14.zip": today's local date in the name. */
export function exportFileName(today: Date): string {
  return `orbanel-mis-datos-${localDateKey(today)}.zip`;
}

/** Whole per cent of the activities written; 100 for a store without any. */
export function exportPercent(progress: { done: number; total: number }): number {
  if (progress.total <= 0) return 100;
  return Math.min(100, Math.floor((progress.done / progress.total) * 100));
}
