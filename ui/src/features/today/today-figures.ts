// The four figures at the top of the Today view, computed from the day's blocks.

import type { Activity } from '../../lib/types';

export interface TodayFigures {
  workedSeconds: number;
  /** Share of worked time attributed to a client, rounded to a whole per cent. */
  productivePercent: number;
  breakSeconds: number;
  activeBlocks: number;
}

export function todayFigures(activities: readonly Activity[]): TodayFigures {
  let worked = 0;
  let withClient = 0;
  let breaks = 0;
  let active = 0;
  for (const activity of activities) {
    if (activity.isIdle) {
      breaks += activity.durationSeconds;
      continue;
    }
    worked += activity.durationSeconds;
    active += 1;
    if (activity.clientId) withClient += activity.durationSeconds;
  }
  return {
    workedSeconds: worked,
    productivePercent: worked === 0 ? 0 : Math.round((withClient / worked) * 100),
    breakSeconds: breaks,
    activeBlocks: active,
  };
}
