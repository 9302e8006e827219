// The sync line of Settings: where uploads stand and whether the token was refused (who is
// connected: lib/member).

import { clockTime, dayMonth, localDateKey } from '../../lib/format';
import { failureText } from '../../lib/failure-text';
import type { SyncStatus } from '../../lib/types';

/** Whether the last upload was refused for its token: a new token is the way out. */
export function tokenRefused(status: SyncStatus | null): boolean {
  return status?.lastError != null && /^http 401\b/.test(status.lastError);
}

/**
 * A failed upload's reason in the words of the page; the core's texts are for the log. `apiUrl`,
 * the server in use, tells a local server that is not running from a remote one out of reach.
 */
export function syncErrorText(error: string, apiUrl: string | null = null): string {
  // What the mapping does not know is the store's own failure to read the waiting rows.
  return failureText(error, 'No se pudieron leer las actividades guardadas', apiUrl);
}

export type SyncTone = 'ok' | 'waiting' | 'error' | 'off';

export interface SyncLine {
  tone: SyncTone;
  text: string;
}

function pendingText(pending: number): string {
  return pending === 1 ? '1 actividad pendiente' : `${pending} actividades pendientes`;
}

/** "a las 09:30" today, "el 14/12 a las 09:30" on another day. */
function whenText(instant: string, now: Date): string {
  const at = new Date(instant);
  if (Number.isNaN(at.getTime())) return '';
  const time = `a las ${clockTime(instant)}`;
  if (localDateKey(at) === localDateKey(now)) return time;
  return `el ${dayMonth(at)} ${time}`;
}

/** The refused token's line, in the words every other refusal of it is told with, and what still waits. */
export function refusedLine(status: SyncStatus | null, refusal: string): SyncLine {
  const waiting = status && status.pending > 0 ? ` · ${pendingText(status.pending)}` : '';
  return { tone: 'error', text: `${refusal}${waiting}` };
}

/** What the sync line says: the last failure first, else the last upload and what still waits. */
export function syncLine(status: SyncStatus, now: Date, apiUrl: string | null = null): SyncLine {
  if (!status.configured) return { tone: 'off', text: 'Sin conectar' };
  const waiting = status.pending > 0 ? ` · ${pendingText(status.pending)}` : '';
  if (status.lastError !== null) return { tone: 'error', text: `${syncErrorText(status.lastError, apiUrl)}${waiting}` };
  if (status.lastUploadAt !== null) {
    return {
      tone: status.pending > 0 ? 'waiting' : 'ok',
      text: `Sincronizado ${whenText(status.lastUploadAt, now)}${waiting}`,
    };
  }
  if (status.pending > 0) return { tone: 'waiting', text: pendingText(status.pending) };
  return { tone: 'ok', text: 'Sin actividades pendientes' };
}
