// The console's requests to its own server: same origin, the session cookie, and the anti-forgery
// token on every request that changes something. Failures carry the status; the views show
// `consoleErrorText` of them, the server's English text goes to the browser's console.

import { BAD_ANSWER, GENERIC_FAILURE } from '../lib/failure-text';

/** A request the server refused (`status` its HTTP status) or never answered (`status` 0). */
export class ConsoleError extends Error {
  constructor(
    readonly status: number,
    readonly detail: string,
  ) {
    super(`${status}: ${detail}`);
    this.name = 'ConsoleError';
  }
}

export interface SessionMember {
  id: string;
  name: string;
}

export interface Session {
  member: SessionMember;
  csrf: string;
}

export const CSRF_HEADER = 'X-Orbanel-CSRF';
const SESSION_PATH = '/console/api/session';

// The session's anti-forgery token; set by every answer about the session.
let csrf = '';
const sessionLost = new Set<() => void>();

/** `listener` runs when a request finds the session gone (the app shows the sign-in screen). */
export function onSessionLost(listener: () => void): () => void {
  sessionLost.add(listener);
  return () => sessionLost.delete(listener);
}

type Method = 'GET' | 'POST' | 'PUT' | 'DELETE';

async function send(method: Method, path: string, body?: unknown): Promise<Response> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (method !== 'GET') headers[CSRF_HEADER] = csrf;
  let response: Response;
  try {
    response = await fetch(path, {
      method,
      headers,
      credentials: 'same-origin',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (error) {
    throw new ConsoleError(0, error instanceof Error ? error.message : String(error));
  }
  if (!response.ok) {
    const text = await response.text().catch(() => '');
    let detail = text;
    try {
      const parsed = JSON.parse(text) as { error?: unknown };
      if (typeof parsed.error === 'string') detail = parsed.error;
    } catch {
      // Not the server's JSON refusal (a proxy's page, say): keep the text as it came.
    }
    console.error(`${method} ${path} answered ${response.status}: ${detail}`);
    // Asking whether a session exists is not losing one.
    if (response.status === 401 && path !== SESSION_PATH) for (const listener of sessionLost) listener();
    throw new ConsoleError(response.status, detail);
  }
  return response;
}

/** The request's JSON answer (nothing for 204). */
export async function request<T>(method: Method, path: string, body?: unknown): Promise<T> {
  const response = await send(method, path, body);
  if (response.status === 204) return undefined as T;
  return (await response.json()) as T;
}

function keep(session: Session): Session {
  csrf = session.csrf;
  return session;
}

/** The session the cookie holds; rejects with status 401 when there is none. */
export const currentSession = () => request<Session>('GET', SESSION_PATH).then(keep);

/** Trades a sign-in link's secret for a session. */
export const startSession = (link: string) => request<Session>('POST', SESSION_PATH, { link }).then(keep);

export async function endSession(): Promise<void> {
  await request<void>('DELETE', SESSION_PATH);
  csrf = '';
}

export const SIGNED_OUT = 'Tu sesión ha terminado. Pide un enlace nuevo para entrar.';
export const NO_PERMISSION = 'No tienes permiso para esto: la consola es solo para administradores.';
export const OFFLINE = 'Sin conexión con el servidor';
export const REFUSED_DATA = 'El servidor no aceptó los datos';
export const NOT_FOUND = 'Ya no existe: recarga la página';
export const TOO_MANY = 'Demasiadas peticiones seguidas; espera un momento';

// The server's refusals of a form's content, in the owner's words.
const REFUSALS: readonly [RegExp, string][] = [
  [/the name is empty/, 'El nombre está vacío'],
  [/the name is longer than/, 'El nombre es demasiado largo'],
  [/the name has control characters|the name is not valid UTF-8/, 'El nombre tiene caracteres no válidos'],
  [/already holds a token/, 'Ya hay un miembro con ese nombre; revoca antes su token'],
  [/already exists/, 'Ya existe un cliente con ese nombre'],
  [/colou?r/, 'El color no es válido: escríbelo como #RRGGBB'],
  [/more than \d+/, 'Demasiadas palabras clave o fragmentos de URL'],
  [/^(?:a keyword|a URL fragment)/, 'Una palabra clave o un fragmento de URL no es válido'],
];

/** One Spanish sentence for any failure of a console request. */
export function consoleErrorText(error: unknown): string {
  if (error instanceof SyntaxError) return BAD_ANSWER;
  if (!(error instanceof ConsoleError)) return GENERIC_FAILURE;
  const { status, detail } = error;
  if (status === 0) return OFFLINE;
  if (status === 401) return SIGNED_OUT;
  if (status === 403) return NO_PERMISSION;
  if (status === 404) return NOT_FOUND;
  if (status === 429) return TOO_MANY;
  if (status === 400 || status === 409 || status === 422) {
    return REFUSALS.find(([pattern]) => pattern.test(detail))?.[1] ?? REFUSED_DATA;
  }
  return `El servidor respondió ${status}`;
}
