import { afterEach, describe, expect, it } from 'vitest';
import { installMockBridge, uninstallMockBridge } from './bridge';
import { loadConnectionSettings } from './connection-settings';

/** A settings file and a credential store in memory, with an optional failing credential write. */
function stores(file: Record<string, unknown>, credential: string | null, failCredentialSet = false) {
  const state = { file: { ...file }, credential };
  installMockBridge({
    'shell:settings_get': ({ key }) => state.file[String(key)] ?? null,
    'shell:settings_delete': ({ key }) => {
      delete state.file[String(key)];
      return null;
    },
    'shell:credential_get': () => state.credential,
    'shell:credential_set': ({ value }) => {
      if (failCredentialSet) throw 'Secret Service unavailable';
      state.credential = String(value);
      return null;
    },
  });
  return state;
}

afterEach(uninstallMockBridge);

describe('loadConnectionSettings', () => {
  it.each([
    ['both present', { apiUrl: 'https://a.example' }, 'tok', { apiUrl: 'https://a.example', deviceToken: 'tok' }],
    ['nothing stored', {}, null, { apiUrl: '', deviceToken: '' }],
    ['url only', { apiUrl: 'https://a.example' }, null, { apiUrl: 'https://a.example', deviceToken: '' }],
    ['token only', {}, 'tok', { apiUrl: '', deviceToken: 'tok' }],
    ['url of the wrong type', { apiUrl: 42 }, 'tok', { apiUrl: '', deviceToken: 'tok' }],
  ])('%s', async (_name, file, credential, expected) => {
    stores(file, credential);
    await expect(loadConnectionSettings()).resolves.toEqual(expected);
  });

  it('moves a legacy token out of the settings file into the credential store', async () => {
    const state = stores({ apiUrl: 'https://a.example', deviceToken: 'old' }, null);
    await expect(loadConnectionSettings()).resolves.toEqual({ apiUrl: 'https://a.example', deviceToken: 'old' });
    expect(state).toEqual({ file: { apiUrl: 'https://a.example' }, credential: 'old' });
  });

  it('leaves a legacy token alone when the credential store already has one', async () => {
    const state = stores({ deviceToken: 'old' }, 'new');
    await expect(loadConnectionSettings()).resolves.toEqual({ apiUrl: '', deviceToken: 'new' });
    expect(state.file).toEqual({ deviceToken: 'old' });
  });

  it('keeps the legacy token in the file when the credential store refuses it', async () => {
    const state = stores({ deviceToken: 'old' }, null, true);
    await expect(loadConnectionSettings()).rejects.toBe('Secret Service unavailable');
    expect(state.file).toEqual({ deviceToken: 'old' });
  });
});
