import { describe, expect, it } from 'vitest';
import { syncErrorText, syncLine, tokenRefused } from './account';
import type { SyncStatus } from '../../lib/types';

describe('syncErrorText says why an upload failed, in Spanish', () => {
  it.each([
    ['http 401 Unauthorized: invalid token', 'Token inválido o revocado.'],
    ['http 403 Forbidden: ', 'El servidor no permite este dispositivo'],
    ['http 503 Service Unavailable: down', 'El servidor respondió 503'],
    ["send: Couldn't connect to server", 'Sin conexión con el servidor'],
    ['decode: missing `received`', 'Respuesta del servidor no válida'],
    ['no api url configured', 'Falta la dirección del servidor'],
    ['database is locked', 'No se pudieron leer las actividades guardadas'],
  ])('%s', (error, text) => {
    expect(syncErrorText(error)).toBe(text);
  });

  it.each([
    ['http://127.0.0.1:8787', 'Sin conexión con el servidor. Inicia el servidor local con ./scripts/run'],
    ['https://tracker.test', 'Sin conexión con el servidor'],
  ])('a server out of reach at %s', (apiUrl, text) => {
    expect(syncErrorText("send: Couldn't connect to server", apiUrl)).toBe(text);
  });
});

describe('tokenRefused', () => {
  it.each([
    ['http 401 Unauthorized: invalid token', true],
    ['http 4010', false],
    ['http 403 Forbidden: ', false],
    ['send: timeout', false],
    [null, false],
  ])('%s', (lastError, refused) => {
    expect(tokenRefused(status({ lastError }))).toBe(refused);
  });
  it('no status yet', () => expect(tokenRefused(null)).toBe(false));
});

// Local wall times, so the table reads the same in any zone.
const NOW = new Date(2026, 11, 14, 12, 40);
const at = (day: number, hour: number, minute: number) => new Date(2026, 11, day, hour, minute).toISOString();
const status = (fields: Partial<SyncStatus>): SyncStatus => ({
  configured: true,
  lastUploadAt: null,
  pending: 0,
  lastError: null,
  lastErrorAt: null,
  ...fields,
});

describe('syncLine tells where uploads stand', () => {
  it.each([
    { name: 'no token', status: status({ configured: false, pending: 4 }), tone: 'off', text: 'Sin conectar' },
    {
      name: 'uploaded today, nothing waits',
      status: status({ lastUploadAt: at(14, 9, 5) }),
      tone: 'ok',
      text: 'Sincronizado a las 09:05',
    },
    {
      name: 'uploaded today, one waits',
      status: status({ lastUploadAt: at(14, 9, 5), pending: 1 }),
      tone: 'waiting',
      text: 'Sincronizado a las 09:05 · 1 actividad pendiente',
    },
    {
      name: 'uploaded another day',
      status: status({ lastUploadAt: at(3, 18, 30), pending: 12 }),
      tone: 'waiting',
      text: 'Sincronizado el 03/12 a las 18:30 · 12 actividades pendientes',
    },
    {
      name: 'no upload yet this session',
      status: status({ pending: 3 }),
      tone: 'waiting',
      text: '3 actividades pendientes',
    },
    { name: 'nothing waits and no upload yet', status: status({}), tone: 'ok', text: 'Sin actividades pendientes' },
    {
      name: 'the last pass failed',
      status: status({
        lastUploadAt: at(14, 9, 5),
        pending: 2,
        lastError: 'http 401 Unauthorized: x',
        lastErrorAt: at(14, 12, 0),
      }),
      tone: 'error',
      text: 'Token inválido o revocado. · 2 actividades pendientes',
    },
  ] as const)('$name', ({ status: s, tone, text }) => {
    expect(syncLine(s, NOW)).toEqual({ tone, text });
  });
});
