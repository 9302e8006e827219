import { afterEach, describe, expect, it } from 'vitest';
import { installMockBridge, uninstallMockBridge, type Args } from '../../lib/bridge';
import { connectDevice, probeErrorText, readConnectInput } from './connect';

afterEach(uninstallMockBridge);

describe('readConnectInput', () => {
  it.each([
    [
      'trims both',
      '  https://t.example  ',
      ' tok ',
      { ok: true, request: { apiUrl: 'https://t.example', token: 'tok' } },
    ],
    [
      'drops one trailing slash only',
      'https://t.example//',
      'tok',
      { ok: true, request: { apiUrl: 'https://t.example/', token: 'tok' } },
    ],
    [
      "empty server: the agency's",
      '  ',
      'tok',
      { ok: true, request: { apiUrl: 'https://tracker.vestrahold.example', token: 'tok' } },
    ],
    [
      'empty token',
      'https://t.example',
      '   ',
      { ok: false, error: 'Pega el token que te dio el administrador de tu agencia (o que escribió ./scripts/run).' },
    ],
    ['ftp refused', 'ftp://t.example', 'tok', { ok: false, error: 'La URL del servidor debe empezar por http(s)://' }],
    [
      'token checked before url',
      'ftp://t.example',
      '',
      { ok: false, error: 'Pega el token que te dio el administrador de tu agencia (o que escribió ./scripts/run).' },
    ],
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
  function tracker(answer: () => unknown) {
    const calls: [string, Args][] = [];
    installMockBridge((cmd, args) => {
      calls.push([cmd, args]);
      return answer();
    });
    return calls;
  }

  it('hands address and token to the tracker in one call', async () => {
    const calls = tracker(() => ({ connected: true, apiUrl: 'https://t.example' }));
    await expect(connectDevice({ apiUrl: 'https://t.example', token: 'tok' })).resolves.toBeNull();
    expect(calls).toEqual([['shell:connect', { apiUrl: 'https://t.example', token: 'tok' }]]);
  });

  it.each([
    ['refused token', { connected: false, status: 401 }, 'https://t.example', 'Token inválido o revocado.'],
    ['server error', { connected: false, status: 500 }, 'https://t.example', 'Servidor respondió 500'],
    [
      'no answer',
      { connected: false, status: null, error: "http_get: Couldn't connect" },
      'https://t.example',
      'Sin conexión con el servidor',
    ],
    [
      'no answer from a local server',
      { connected: false, status: null, error: "http_get: Couldn't connect" },
      'http://127.0.0.1:8787',
      'Sin conexión con el servidor. Inicia el servidor local con ./scripts/run',
    ],
  ])('%s', async (_name, answer, apiUrl, text) => {
    tracker(() => answer);
    await expect(connectDevice({ apiUrl, token: 'tok' })).resolves.toBe(text);
  });

  it('shows a failure to store as it is', async () => {
    tracker(() => Promise.reject('credential store: the keyring is locked'));
    await expect(connectDevice({ apiUrl: 'https://t.example', token: 'tok' })).resolves.toBe(
      'credential store: the keyring is locked',
    );
  });
});
