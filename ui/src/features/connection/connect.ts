// Checking the entered server and token: the tracker probes the server with the token and, once
// it is accepted, keeps the token, saves the address and starts uploading.

import { agency } from '../../lib/agency';
import { connectServer, errorText } from '../../lib/bridge';
import { unreachableText } from '../../lib/connection-settings';
import { TOKEN_REFUSED } from '../../lib/failure-text';

export const TOKEN_MISSING = 'Pega el token que te dio el administrador de tu agencia (o que escribió ./scripts/run).';
export const URL_NOT_HTTP = 'La URL del servidor debe empezar por http(s)://';

export interface ConnectRequest {
  apiUrl: string;
  token: string;
}

export type ConnectInput = { ok: true; request: ConnectRequest } | { ok: false; error: string };

/**
 * Trims both fields and drops one trailing "/" from the URL; an empty server field means the
 * agency's server, which the field shows as its placeholder. Refuses what cannot work.
 */
export function readConnectInput(serverField: string, tokenField: string): ConnectInput {
  const token = tokenField.trim();
  let apiUrl = serverField.trim() || agency.defaultApiUrl;
  if (apiUrl.endsWith('/')) apiUrl = apiUrl.slice(0, -1);
  if (token === '') return { ok: false, error: TOKEN_MISSING };
  if (!apiUrl.startsWith('http')) return { ok: false, error: URL_NOT_HTTP };
  return { ok: true, request: { apiUrl, token } };
}

export function probeErrorText(status: number): string | null {
  if (status >= 200 && status < 300) return null;
  return status === 401 ? TOKEN_REFUSED : `Servidor respondió ${status}`;
}

/** Resolves to null once connected, or to the text to show in the error box. */
export async function connectDevice(request: ConnectRequest): Promise<string | null> {
  try {
    const result = await connectServer(request.apiUrl, request.token);
    if (result.connected) return null;
    if (result.status === null) {
      console.error('The server did not answer:', result.error);
      return unreachableText(request.apiUrl);
    }
    return probeErrorText(result.status) ?? `Servidor respondió ${result.status}`;
  } catch (error) {
    return errorText(error);
  }
}
