// The pauses with an end that Today offers, and how a pause reads on screen.

import { clockTime } from '../../lib/format';
import type { PauseLength, TrackingState } from '../../lib/types';

export const PAUSE_CHOICES: readonly { length: PauseLength; label: string }[] = [
  { length: '15m', label: 'Pausar 15 min' },
  { length: '1h', label: 'Pausar 1 h' },
  { length: 'tomorrow', label: 'Pausar hasta mañana' },
];

/** "En pausa hasta 14:05" (local time) for a pause with an end, "En pausa" for an open-ended one, null while tracking. */
export function pauseText(status: Pick<TrackingState, 'isTracking' | 'pausedUntil'>): string | null {
  if (status.isTracking) return null;
  return status.pausedUntil ? `En pausa hasta ${clockTime(status.pausedUntil)}` : 'En pausa';
}
