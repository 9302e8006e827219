// What a failure says to the member, in Spanish. The core, the shell and the servers answer in
// English texts meant for a developer; views write those to the console and show this instead.

import { errorText } from './bridge';
import { unreachableText } from './connection-settings';

export const TOKEN_REFUSED = 'Token inválido o revocado.';
export const DEVICE_REFUSED = 'El servidor no permite este dispositivo';
export const SLOW_SERVER = 'El servidor tardó demasiado en responder';
export const BAD_ANSWER = 'Respuesta del servidor no válida';
export const BAD_ADDRESS = 'La dirección del servidor no es válida';
export const NO_ADDRESS = 'Falta la dirección del servidor';
export const NOTION_OFFLINE = 'Sin conexión con Notion';
export const NOTION_KEY_REFUSED = 'Notion no acepta la clave de API';
export const NOTION_NO_KEY = 'Falta la clave de API de Notion';
export const NOTION_BAD_ANSWER = 'Respuesta de Notion no válida';
export const GENERIC_FAILURE = 'No se pudo completar la operación';

export const FUTURE_END = 'El horario no puede terminar en el futuro';
export const UNKNOWN_REFUSAL = 'motivo no reconocido';

/**
 * The agency server's reasons for refusing a block, as it sends them (the tracker refuses the same
 * figures in an edit, with the same words).
 */
const REFUSAL_REASONS: Record<string, string> = {
  'end before start': 'termina antes de empezar',
  'negative duration': 'su duración es negativa',
  'longer than 4 hours': 'dura más de 4 horas',
  'longer than 25 hours': 'dura más de 25 horas',
  'duration over the time from start to end': 'su duración supera el tiempo entre el inicio y el fin',
  'duration far under the time from start to end':
    'su duración se queda muy por debajo del tiempo entre el inicio y el fin',
  '`timestampStart` must be an RFC 3339 date-time': 'la hora de inicio no es una fecha válida',
  '`timestampEnd` must be an RFC 3339 date-time': 'la hora de fin no es una fecha válida',
  '`durationSeconds` must be a 64-bit integer': 'la duración no es un número entero de segundos',
};

/** A refusal reason in Spanish, or null for one this page does not know (a newer server's). */
function knownRefusal(reason: string): string | null {
  return Object.hasOwn(REFUSAL_REASONS, reason) ? REFUSAL_REASONS[reason] : null;
}

/** What Today says beside a block the agency refused. */
export function refusalText(reason: string): string {
  return `La agencia rechazó este bloque: ${knownRefusal(reason.trim()) ?? UNKNOWN_REFUSAL}`;
}

/** The Spanish sentence of a server's status. */
function statusText(status: string): string {
  if (status === '401') return TOKEN_REFUSED;
  if (status === '403') return DEVICE_REFUSED;
  return `El servidor respondió ${status}`;
}

/** A transport failure of the HTTP client (libcurl's words) on the way to the server at `apiUrl`. */
function transportText(detail: string, apiUrl: string | null): string {
  return /timed? ?out|timeout/i.test(detail) ? SLOW_SERVER : unreachableText(apiUrl);
}

function notionText(text: string): string {
  const status = /^Notion API returned (\d{3})\b/.exec(text);
  if (status) {
    if (status[1] === '401' || status[1] === '403') return NOTION_KEY_REFUSED;
    return `Notion respondió ${status[1]}`;
  }
  if (text.startsWith('Failed to parse Notion response')) return NOTION_BAD_ANSWER;
  if (text === 'No Notion API key configured') return NOTION_NO_KEY;
  return NOTION_OFFLINE;
}

/**
 * One sentence for any failure a view may show. `fallback` stands for texts this mapping does not
 * know (a store error, say), so a view can name what it was doing. `apiUrl`, the server in use when
 * the view knows it, tells a local server that is not running from a remote one out of reach.
 */
export function failureText(error: unknown, fallback: string = GENERIC_FAILURE, apiUrl: string | null = null): string {
  const text = errorText(error).trim();

  if (text === 'activity cannot end in the future') return FUTURE_END;
  const refused = knownRefusal(text);
  if (refused) return `La agencia no aceptaría este horario: ${refused}`;

  const overlap = /^activity overlaps another one \((\d{2}:\d{2}\u2013\d{2}:\d{2})\)/.exec(text);
  if (overlap) return `Se solapa con otra actividad (${overlap[1]})`;

  // "http 503 Service Unavailable: …" from the core's uploads and assistant, "team-summary 401: …"
  // from the page's own requests.
  const status = /^(?:http|team-summary) (\d{3})\b/.exec(text);
  if (status) return statusText(status[1]);

  if (/^Notion\b|^Failed to parse Notion|Notion API key/.test(text)) return notionText(text);

  if (/^http_get: (?:not a valid URL|the server URL)/.test(text)) return BAD_ADDRESS;
  if (text === 'http_get: no server is configured') return NO_ADDRESS;
  // The tracker's own refusals of a path, an origin or a token are the page's mistakes, not the member's.
  if (
    /^http_get: (?:the path|the request would leave|the page cannot send a token|only the configured server)/.test(text)
  ) {
    return fallback;
  }
  const transport = /^(?:http_get|send): (.*)$/s.exec(text);
  if (transport) return transportText(transport[1], apiUrl);

  if (text.startsWith('decode: ') || /is not valid JSON|^Unexpected token|JSON\.parse/.test(text)) return BAD_ANSWER;
  if (text === 'no api url configured') return NO_ADDRESS;
  // Already a sentence for the member (the views' own messages).
  if (text.startsWith('No estás conectado')) return text;
  return fallback;
}
