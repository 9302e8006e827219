import { afterEach, describe, expect, it, vi } from 'vitest';
import { BAD_ANSWER, GENERIC_FAILURE } from '../lib/failure-text';
import {
  CSRF_HEADER,
  ConsoleError,
  NOT_FOUND,
  NO_PERMISSION,
  OFFLINE,
  REFUSED_DATA,
  SIGNED_OUT,
  TOO_MANY,
  consoleErrorText,
  currentSession,
  onSessionLost,
  request,
} from './api';

describe('consoleErrorText says every failure in Spanish', () => {
  it.each([
    [new ConsoleError(0, 'Failed to fetch'), OFFLINE],
    [new ConsoleError(401, 'no session'), SIGNED_OUT],
    [new ConsoleError(403, 'missing anti-forgery token'), NO_PERMISSION],
    [new ConsoleError(404, 'no such client'), NOT_FOUND],
    [new ConsoleError(429, 'too many requests'), TOO_MANY],
    [new ConsoleError(400, 'invalid name: the name is empty'), 'El nombre está vacío'],
    [new ConsoleError(400, 'the name is longer than 100 bytes'), 'El nombre es demasiado largo'],
    [
      new ConsoleError(400, 'a member named "Ana" already holds a token; revoke it first'),
      'Ya hay un miembro con ese nombre; revoca antes su token',
    ],
    [new ConsoleError(400, 'a client named "Nube" already exists'), 'Ya existe un cliente con ese nombre'],
    [new ConsoleError(400, 'the colour must be #rrggbb'), 'El color no es válido: escríbelo como #RRGGBB'],
    [new ConsoleError(400, 'more than 100 keywords'), 'Demasiadas palabras clave o fragmentos de URL'],
    [new ConsoleError(400, 'something new'), REFUSED_DATA],
    [new ConsoleError(500, 'the server could not reach its store'), 'El servidor respondió 500'],
    [new SyntaxError('Unexpected token <'), BAD_ANSWER],
    ['anything else', GENERIC_FAILURE],
  ])('%s', (error, text) => {
    expect(consoleErrorText(error)).toBe(text);
  });
});

describe('request', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function serve(answers: Response[]) {
    const calls: { path: string; init: RequestInit }[] = [];
    vi.stubGlobal('fetch', (path: string, init: RequestInit) => {
      calls.push({ path, init });
      return Promise.resolve(answers.shift()!);
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    return calls;
  }
  const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

  it('sends the session’s anti-forgery token with every change, never with a read, and the cookie always', async () => {
    const calls = serve([
      json(200, { member: { id: 'm1', name: 'Marta' }, csrf: 'tok-1' }),
      json(200, []),
      json(201, { id: 'client-1' }),
      new Response(null, { status: 204 }),
    ]);
    await currentSession();
    await request('GET', '/console/api/members');
    expect(await request('POST', '/console/api/clients', { name: 'Nube' })).toEqual({ id: 'client-1' });
    expect(await request('DELETE', '/console/api/session')).toBeUndefined();
    expect(calls.map(({ init }) => (init.headers as Record<string, string>)[CSRF_HEADER])).toEqual([
      undefined,
      undefined,
      'tok-1',
      'tok-1',
    ]);
    expect(calls.every(({ init }) => init.credentials === 'same-origin')).toBe(true);
    expect(calls[2].init.body).toBe('{"name":"Nube"}');
  });

  it('rejects with the status and the server’s text, and tells of a session lost but not of one never had', async () => {
    serve([
      json(401, { error: 'no session' }),
      json(401, { error: 'session expired' }),
      new Response('<html>', { status: 502 }),
    ]);
    const lost = vi.fn();
    const forget = onSessionLost(lost);
    await expect(currentSession()).rejects.toMatchObject({ status: 401, detail: 'no session' });
    expect(lost).not.toHaveBeenCalled();
    await expect(request('GET', '/console/api/week?start=2026-12-14')).rejects.toMatchObject({
      status: 401,
      detail: 'session expired',
    });
    expect(lost).toHaveBeenCalledTimes(1);
    await expect(request('GET', '/console/api/members')).rejects.toMatchObject({ status: 502, detail: '<html>' });
    forget();
  });

  it('rejects with status 0 when the server cannot be reached', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(request('GET', '/console/api/members')).rejects.toMatchObject({ status: 0 });
  });
});
