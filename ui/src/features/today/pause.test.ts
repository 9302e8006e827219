import { describe, expect, it } from 'vitest';
import { clockTime } from '../../lib/format';
import { pauseText } from './pause';

describe('pauseText', () => {
  const end = '2025-03-14T13:05:00.000Z';
  it.each([
    ['tracking', { isTracking: true, pausedUntil: null }, null],
    ['paused until a time', { isTracking: false, pausedUntil: end }, `En pausa hasta ${clockTime(end)}`],
    ['paused without an end', { isTracking: false, pausedUntil: null }, 'En pausa'],
    ['a core without the field', { isTracking: false }, 'En pausa'],
  ])('%s', (_, status, text) => {
    expect(pauseText(status)).toBe(text);
  });
});
