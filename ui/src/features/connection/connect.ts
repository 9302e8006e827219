// Checking the entered server and token against the server, then storing and handing them over.

import { errorText, httpGet, setSyncConfig, syncNow } from '../../lib/bridge';
import { saveConnectionSettings, type ConnectionSettings } from '../../lib/connection-settings';

export const TOKEN_MISSING = 'Pega el device token que te pasó el admin en Slack.';
export const URL_NOT_HTTP = 'La URL del servidor debe empezar por http(s)://';
export const TOKEN_REJECTED = 'Token inválido o revocado.';

export type ConnectInput = { ok: true; settings: ConnectionSettings } | { ok: false; error: string };

/** Trims both fields and drops one trailing "/" from the URL; refuses what cannot work. */
export function readConnectInput(serverField: string, tokenField: string): ConnectInput {
  const deviceToken = tokenField.trim();
  let apiUrl = serverField.trim();
  if (apiUrl.endsWith('/')) apiUrl = apiUrl.slice(0, -1);
  if (deviceToken === '') return { ok: false, error: TOKEN_MISSING };
  if (!apiUrl.startsWith('http')) return { ok: false, error: URL_NOT_HTTP };
  return { ok: true, settings: { apiUrl, deviceToken } };
}

export function probeErrorText(status: number): string | null {
  if (status >= 200 && status < 300) return null;
  return status === 401 ? TOKEN_REJECTED : `Servidor respondió ${status}`;
}

/** Resolves to null once connected, or to the text to show in the error box. */
export async function connectDevice(settings: ConnectionSettings): Promise<string | null> {
  try {
    const response = await httpGet(settings.apiUrl, '/api/sync', settings.deviceToken);
    const refused = probeErrorText(response.status);
    if (refused !== null) return refused;
    await saveConnectionSettings(settings);
    await setSyncConfig(settings.apiUrl, settings.deviceToken);
    // The first upload runs on its own; its outcome does not decide the connection.
    syncNow().catch(() => {});
    return null;
  } catch (error) {
    return errorText(error);
  }
}
