import { describe, expect, it } from 'vitest';
import type { Activity } from '../../lib/types';
import { todayFigures } from './today-figures';

const block = (durationSeconds: number, isIdle: boolean, clientId: string | null, isMeeting = false) =>
  ({ durationSeconds, isIdle, clientId, isMeeting }) as Activity;

describe('todayFigures', () => {
  it.each([
    ['empty day', [], { workedSeconds: 0, productivePercent: 0, breakSeconds: 0, activeBlocks: 0 }],
    [
      'idle only',
      [block(600, true, null), block(300, true, 'c')],
      { workedSeconds: 0, productivePercent: 0, breakSeconds: 900, activeBlocks: 0 },
    ],
    [
      'blocks without a client are worked but not productive; meetings count only with a client',
      [
        block(1800, false, 'c'),
        block(600, false, null),
        block(600, false, null, true),
        block(600, false, 'c', true),
        block(300, true, 'c'),
      ],
      { workedSeconds: 3600, productivePercent: 67, breakSeconds: 300, activeBlocks: 4 },
    ],
    [
      'share rounds half up',
      [block(1, false, 'c'), block(199, false, null)],
      { workedSeconds: 200, productivePercent: 1, breakSeconds: 0, activeBlocks: 2 },
    ],
  ])('%s', (_name, blocks, figures) => {
    expect(todayFigures(blocks)).toEqual(figures);
  });
});
