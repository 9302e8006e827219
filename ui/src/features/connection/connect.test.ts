import { afterEach, describe, expect, it } from 'vitest';
import { installMockBridge, uninstallMockBridge, type Args } from '../../lib/bridge';
import { connectDevice, probeErrorText, readConnectInput } from './connect';

afterEach(uninstallMockBridge);

describe('readConnectInput', () => {
  it.each([
    ['trims both', '  https://t.example  ', ' tok ', { ok: true, settings: { apiUrl: 'https://t.example', deviceToken: 'tok' } }],
    ['drops one trailing slash only', 'https://t.example//', 'tok', { ok: true, settings: { apiUrl: 'https://t.example/', deviceToken: 'tok' } }],
    ['empty token', 'https://t.example', '   ', { ok: false, error: 'Pega el device token que te pasó el admin en Slack.' }],
    ['ftp refused', 'ftp://t.example', 'tok', { ok: false, error: 'La URL del servidor debe empezar por http(s)://' }],
    ['token checked before url', 'ftp://t.example', '', { ok: false, error: 'Pega el device token que te pasó el admin en Slack.' }],
  ])('%s', (_name, server, token, expected) => {
    expect(readConnectInput(server, token)).toEqual(expected);
  });
});

describe('probeErrorText', () => {
  it.each([
    [200, null],
    [204, null],
    [401, 'Token inválido o revocado.'],
    [403, 'Servidor respondió 403'],
    [500, 'Servidor respondió 500'],
    [302, 'Servidor respondió 302'],
  ])('%i', (status, text) => {
    expect(probeErrorText(status)).toBe(text);
  });
});

describe('connectDevice', () => {
  const settings = { apiUrl: 'https://t.example', deviceToken: 'tok' };

  function core(overrides: Record<string, (args: Args) => unknown> = {}) {
    const calls: [string, Args][] = [];
    const handlers: Record<string, (args: Args) => unknown> = {
      'shell:http_get': () => ({ status: 200, body: '' }),
      'shell:settings_set': () => null,
      'shell:credential_set': () => null,
      set_sync_config: () => null,
      sync_now: () => new Promise(() => {}), // never answers: must not be waited for
      ...overrides,
    };
    installMockBridge((cmd, args) => {
      calls.push([cmd, args]);
      return handlers[cmd](args);
    });
    return calls;
  }

  it('probes, stores, configures and starts a sync', async () => {
    const calls = core();
    await expect(connectDevice(settings)).resolves.toBeNull();
    expect(calls).toEqual([
      ['shell:http_get', { baseUrl: 'https://t.example', path: '/api/sync', token: 'tok' }],
      ['shell:settings_set', { key: 'apiUrl', value: 'https://t.example' }],
      ['shell:credential_set', { value: 'tok' }],
      ['set_sync_config', { apiUrl: 'https://t.example', deviceToken: 'tok' }],
      ['sync_now', {}],
    ]);
  });

  it('stores nothing after a refused probe', async () => {
    const calls = core({ 'shell:http_get': () => ({ status: 401, body: '' }) });
    await expect(connectDevice(settings)).resolves.toBe('Token inválido o revocado.');
    expect(calls.map(([cmd]) => cmd)).toEqual(['shell:http_get']);
  });

  it.each([
    ['no answer', 'shell:http_get', 'connect: connection refused'],
    ['credential store', 'shell:credential_set', 'Secret Service unavailable'],
    ['core configuration', 'set_sync_config', 'lock poisoned'],
  ])('shows the failure of the %s', async (_name, cmd, text) => {
    core({ [cmd]: () => Promise.reject(text) });
    await expect(connectDevice(settings)).resolves.toBe(text);
  });

  it('ignores a failing sync_now', async () => {
    core({ sync_now: () => Promise.reject('send: timeout') });
    await expect(connectDevice(settings)).resolves.toBeNull();
  });
});
