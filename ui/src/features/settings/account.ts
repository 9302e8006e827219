// The account and sync lines of Settings: who the server says is connected, and where uploads stand.

import { agency } from '../../lib/agency';
import { httpGet } from '../../lib/bridge';
import { loadConnection, unreachableText } from '../../lib/connection-settings';
import { clockTime, localDateKey } from '../../lib/format';
import type { HttpResponse, SyncStatus } from '../../lib/types';

/** The member's name from the server's answer to the token probe, or null when it gives none. */
export function memberNameFromProbe(response: HttpResponse): string | null {
  if (response.status < 200 || response.status > 299) return null;
  try {
    const body: unknown = JSON.parse(response.body);
    const member = (body as { member?: { name?: unknown } } | null)?.member;
    const name = typeof member?.name === 'string' ? member.name.trim() : '';
    return name === '' ? null : name;
  } catch {
    return null;
  }
}

/** Asks the server who holds this device's token; null when not connected or it cannot say. */
export async function fetchMemberName(): Promise<string | null> {
  const { configured } = await loadConnection();
  if (!configured) return null;
  // The tracker sends its own token, and only to the configured server.
  return memberNameFromProbe(await httpGet('/api/sync'));
}

/** The name after "Conectado como ": the server's, else the agency's configured one. */
export function accountName(memberName: string | null): string {
  return memberName ?? agency.adminFullName;
}

export const TOKEN_REFUSED = 'Token inválido o revocado';

/** Whether the last upload was refused for its token: a new token is the way out. */
export function tokenRefused(status: SyncStatus | null): boolean {
  return status?.lastError != null && /^http 401\b/.test(status.lastError);
}

/**
 * A failed upload's reason in the words of the page; the core's texts are for the log. `apiUrl`,
 * the server in use, tells a local server that is not running from a remote one out of reach.
 */
export function syncErrorText(error: string, apiUrl: string | null = null): string {
  const status = /^http (\d{3})\b/.exec(error);
  if (status) {
    if (status[1] === '401') return TOKEN_REFUSED;
    if (status[1] === '403') return 'El servidor no permite este dispositivo';
    return `El servidor respondió ${status[1]}`;
  }
  if (error.startsWith('send: ')) return unreachableText(apiUrl);
  if (error.startsWith('decode: ')) return 'Respuesta del servidor no válida';
  if (error === 'no api url configured') return 'Falta la dirección del servidor';
  return 'No se pudieron leer las actividades guardadas';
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
  return `el ${String(at.getDate()).padStart(2, '0')}/${String(at.getMonth() + 1).padStart(2, '0')} ${time}`;
}

/** What the sync line says: the last failure first, else the last upload and what still waits. */
export function syncLine(status: SyncStatus, now: Date, apiUrl: string | null = null): SyncLine {
  if (!status.configured) return { tone: 'off', text: 'Sin conectar' };
  const waiting = status.pending > 0 ? ` · ${pendingText(status.pending)}` : '';
  if (status.lastError !== null) return { tone: 'error', text: `${syncErrorText(status.lastError, apiUrl)}${waiting}` };
  if (status.lastUploadAt !== null) {
    return { tone: status.pending > 0 ? 'waiting' : 'ok', text: `Sincronizado ${whenText(status.lastUploadAt, now)}${waiting}` };
  }
  if (status.pending > 0) return { tone: 'waiting', text: pendingText(status.pending) };
  return { tone: 'ok', text: 'Sin actividades pendientes' };
}
