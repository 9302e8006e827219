// The connection as the page sees it: the server's address and whether the tracker holds a
// device token for it. The tracker reads, checks and stores the token; the page never has it.

import { createContext, useContext } from 'react';
import { connectionInfo, type ConnectionInfo } from './bridge';

export type { ConnectionInfo };

export const loadConnection = (): Promise<ConnectionInfo> => connectionInfo();

export const SERVER_UNREACHABLE = 'Sin conexión con el servidor';
export const START_LOCAL_SERVER = 'Inicia el servidor local con ./scripts/run';

/** True for an address on this computer (127.0.0.0/8, localhost, ::1). */
export function isLoopbackUrl(url: string | null): boolean {
  if (!url) return false;
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' || /^127(\.\d{1,3}){3}$/.test(host);
}

/** What to say when the server at `apiUrl` does not answer: for a local one, also how to start it. */
export function unreachableText(apiUrl: string | null): string {
  return isLoopbackUrl(apiUrl) ? `${SERVER_UNREACHABLE}. ${START_LOCAL_SERVER}` : SERVER_UNREACHABLE;
}

/** Opens the connection screen again from inside the main layout; the root provides it. */
export const ChangeConnectionContext = createContext<(() => void) | null>(null);

export function useChangeConnection(): (() => void) | null {
  return useContext(ChangeConnectionContext);
}
