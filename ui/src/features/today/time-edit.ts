// Turning the two clock fields of a row's time editor into the instants sent to the core.

export interface EditedTimes {
  start: string;
  end: string;
  duration: number;
}

export type TimeEditResult =
  | { kind: 'ok'; times: EditedTimes }
  /** Not after the start: refused without a word, the editor stays open. */
  | { kind: 'not-after-start' }
  | { kind: 'invalid'; error: string };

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
export function buildEditedTimes(
  currentStart: string,
  startField: string,
  endField: string,
): TimeEditResult {
  const base = new Date(currentStart);
  if (Number.isNaN(base.getTime())) {
    return { kind: 'invalid', error: `unreadable start time: ${currentStart}` };
  }
  const from = parseClock(startField);
  const to = parseClock(endField);
  if (!from || !to) return { kind: 'invalid', error: 'incomplete time' };
  const start = new Date(base);
  start.setHours(from.hours, from.minutes, 0, 0);
  const end = new Date(base);
  end.setHours(to.hours, to.minutes, 0, 0);
  const duration = Math.round((end.getTime() - start.getTime()) / 1000);
  if (duration <= 0) return { kind: 'not-after-start' };
  return { kind: 'ok', times: { start: start.toISOString(), end: end.toISOString(), duration } };
}
