import { describe, expect, it } from 'vitest';
import { failureText, refusalText } from './failure-text';

describe('failureText says what went wrong in Spanish', () => {
  it.each([
    // The shell's HTTP facility (team summary, token probe).
    ["http_get: Couldn't connect to server", 'Sin conexión con el servidor'],
    ["http_get: Couldn't resolve host name (Could not resolve host: tracker.test)", 'Sin conexión con el servidor'],
    [
      'http_get: Timeout was reached (Connection timed out after 10001 milliseconds)',
      'El servidor tardó demasiado en responder',
    ],
    ['http_get: not a valid URL: tracker', 'La dirección del servidor no es válida'],
    ['http_get: the server URL must be http or https', 'La dirección del servidor no es válida'],
    ['http_get: the path must begin with /api/', 'No se pudo completar la operación'],
    ['http_get: the page cannot send a token; connect instead', 'No se pudo completar la operación'],
    ['http_get: only the configured server may be asked', 'No se pudo completar la operación'],
    ['http_get: no server is configured', 'Falta la dirección del servidor'],
    // The page's own request and the core's uploads and assistant.
    ['team-summary 401: {"error":"invalid token"}', 'Token inválido o revocado.'],
    ['team-summary 403: {"error":"revoked"}', 'El servidor no permite este dispositivo'],
    ['team-summary 503: upstream down', 'El servidor respondió 503'],
    ['http 500 Internal Server Error: boom', 'El servidor respondió 500'],
    ['http 408 Request Timeout: ', 'El servidor respondió 408'],
    ["send: Couldn't connect to server", 'Sin conexión con el servidor'],
    ['send: Operation timed out after 20000 milliseconds', 'El servidor tardó demasiado en responder'],
    ['decode: missing `received`', 'Respuesta del servidor no válida'],
    ['Unexpected token \'<\', "<html>" is not valid JSON', 'Respuesta del servidor no válida'],
    ['no api url configured', 'Falta la dirección del servidor'],
    // The task board.
    [
      'Notion API returned 401 Unauthorized \u2014 {"message":"API token is invalid."}',
      'Notion no acepta la clave de API',
    ],
    ['Notion API returned 502 Bad Gateway \u2014 ', 'Notion respondió 502'],
    ["Notion API error: Couldn't resolve host name", 'Sin conexión con Notion'],
    ['Failed to parse Notion response: syntax error', 'Respuesta de Notion no válida'],
    ['No Notion API key configured', 'Falta la clave de API de Notion'],
    // Time edits.
    ['activity overlaps another one (09:15\u201310:00)', 'Se solapa con otra actividad (09:15\u201310:00)'],
    ['activity cannot end in the future', 'El horario no puede terminar en el futuro'],
    ['longer than 25 hours', 'La agencia no aceptaría este horario: dura más de 25 horas'],
    // The page's own sentences pass unchanged; anything else is the generic sentence.
    ['No estás conectado. Ve a la pantalla de onboarding.', 'No estás conectado. Ve a la pantalla de onboarding.'],
    ['database is locked', 'No se pudo completar la operación'],
    ['', 'No se pudo completar la operación'],
  ])('%s', (error, text) => {
    expect(failureText(error)).toBe(text);
  });

  it('reads Error values and uses the fallback a view gives for unknown texts', () => {
    expect(failureText(new Error('team-summary 500: x'))).toBe('El servidor respondió 500');
    expect(failureText('database is locked', 'No se pudo guardar el cambio')).toBe('No se pudo guardar el cambio');
  });

  it.each([
    [
      "send: Couldn't connect to server",
      'http://127.0.0.1:8787',
      'Sin conexión con el servidor. Inicia el servidor local con ./scripts/run',
    ],
    [
      "http_get: Couldn't connect to server",
      'http://localhost:8787',
      'Sin conexión con el servidor. Inicia el servidor local con ./scripts/run',
    ],
    ["send: Couldn't connect to server", 'https://tracker.test', 'Sin conexión con el servidor'],
    [
      'send: Operation timed out after 20000 milliseconds',
      'http://127.0.0.1:8787',
      'El servidor tardó demasiado en responder',
    ],
    ['http 401 Unauthorized: ', 'http://127.0.0.1:8787', 'Token inválido o revocado.'],
  ])('%s at %s: a local server that does not answer says how to start it', (error, apiUrl, text) => {
    expect(failureText(error, undefined, apiUrl)).toBe(text);
  });

  it.each([
    ['longer than 25 hours', 'La agencia rechazó este bloque: dura más de 25 horas'],
    ['longer than 4 hours', 'La agencia rechazó este bloque: dura más de 4 horas'],
    ['end before start', 'La agencia rechazó este bloque: termina antes de empezar'],
    ['negative duration', 'La agencia rechazó este bloque: su duración es negativa'],
    [
      'duration over the time from start to end',
      'La agencia rechazó este bloque: su duración supera el tiempo entre el inicio y el fin',
    ],
    [
      'duration far under the time from start to end',
      'La agencia rechazó este bloque: su duración se queda muy por debajo del tiempo entre el inicio y el fin',
    ],
    [
      '`timestampEnd` must be an RFC 3339 date-time',
      'La agencia rechazó este bloque: la hora de fin no es una fecha válida',
    ],
    // A newer server's reason, and names an object holds of its own, are no reason the page knows.
    ['month closed', 'La agencia rechazó este bloque: motivo no reconocido'],
    ['toString', 'La agencia rechazó este bloque: motivo no reconocido'],
  ])('a refused block: %s', (reason, text) => {
    expect(refusalText(reason)).toBe(text);
  });
});
