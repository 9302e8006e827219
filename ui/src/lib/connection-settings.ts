// The connection settings kept across restarts: the server URL in the shell's settings store
// and the device token in the credential store.

import {
  credentialGet,
  credentialSet,
  settingsDelete,
  settingsGet,
  settingsSet,
} from './bridge';

export const API_URL_KEY = 'apiUrl';
/** Where earlier installations kept the token, in clear text; moved out on first read. */
export const LEGACY_TOKEN_KEY = 'deviceToken';

export interface ConnectionSettings {
  apiUrl: string;
  deviceToken: string;
}

/** Reads both settings (absent counts as empty), taking over a token left in the settings file. */
export async function loadConnectionSettings(): Promise<ConnectionSettings> {
  // Asked together: the page's start waits for both.
  const [storedUrl, storedToken] = await Promise.all([settingsGet(API_URL_KEY), credentialGet()]);
  let token = storedToken;
  if (!token) {
    const legacy = await settingsGet(LEGACY_TOKEN_KEY);
    if (typeof legacy === 'string' && legacy !== '') {
      // Into the credential store first: if that fails the token stays where it was.
      await credentialSet(legacy);
      await settingsDelete(LEGACY_TOKEN_KEY);
      token = legacy;
    }
  }
  return {
    apiUrl: typeof storedUrl === 'string' ? storedUrl : '',
    deviceToken: token ?? '',
  };
}

export async function saveConnectionSettings(settings: ConnectionSettings): Promise<void> {
  await settingsSet(API_URL_KEY, settings.apiUrl);
  await credentialSet(settings.deviceToken);
}
