// Turning the two clock fields of a row's time editor into the instants sent to the core.

export interface EditedTimes {
  start: string;
  end: string;
  duration: number;
}

/** Which of the two clock fields could not be read. */
export interface UnreadableFields {
  start: boolean;
  end: boolean;
}

export type TimeEditResult =
  | { kind: 'ok'; times: EditedTimes }
  /** Not after the start: refused without a word, the editor stays open. */
  | { kind: 'not-after-start' }
  /** `error` goes to the console, `message` under the fields. */
  | { kind: 'invalid'; error: string; message: string; fields: UnreadableFields };

/** Shown under the fields when either cannot be read ("9.30", "930", a cleared field). */
export const UNREADABLE_TIME_MESSAGE = 'Hora no válida: escríbela como HH:MM, por ejemplo 09:30.';
/** Shown when the core refuses the new times for a reason the page has no words of its own for. */
export const TIMES_NOT_SAVED = 'No se pudo guardar el horario.';
/** Shown when the block's own start cannot be read, so there is no date to place the times on. */
export const UNREADABLE_BLOCK_MESSAGE = 'No se puede leer la fecha de este bloque.';

function parseClock(text: string): { hours: number; minutes: number } | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return { hours, minutes };
}

/**
 * Places both clock times on the local date on which the block currently starts (an end before
 * the start is therefore refused, never moved to the next day) and writes them as UTC text with
 * milliseconds.
 */
export function buildEditedTimes(currentStart: string, startField: string, endField: string): TimeEditResult {
  const base = new Date(currentStart);
  if (Number.isNaN(base.getTime())) {
    return {
      kind: 'invalid',
      error: `unreadable start time: ${currentStart}`,
      message: UNREADABLE_BLOCK_MESSAGE,
      fields: { start: false, end: false },
    };
  }
  const from = parseClock(startField);
  const to = parseClock(endField);
  if (!from || !to) {
    return {
      kind: 'invalid',
      error: 'incomplete time',
      message: UNREADABLE_TIME_MESSAGE,
      fields: { start: !from, end: !to },
    };
  }
  const start = new Date(base);
  start.setHours(from.hours, from.minutes, 0, 0);
  const end = new Date(base);
  end.setHours(to.hours, to.minutes, 0, 0);
  const duration = Math.round((end.getTime() - start.getTime()) / 1000);
  if (duration <= 0) return { kind: 'not-after-start' };
  return { kind: 'ok', times: { start: start.toISOString(), end: end.toISOString(), duration } };
}
