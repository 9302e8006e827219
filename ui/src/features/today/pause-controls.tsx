import { Pause, Play } from 'lucide-react';
import { useState } from 'react';
import { pauseTrackingUntil, resumeTracking } from '../../lib/bridge';
import type { PauseLength, TrackingState } from '../../lib/types';
import { PAUSE_CHOICES, pauseText } from './pause';

const BUTTON =
  'flex items-center gap-1.5 rounded-lg border border-border bg-surface px-3 py-1.5 text-sm text-text-primary hover:bg-surface-hover disabled:opacity-50';

/** Pauses that end by themselves, and the pause in force with the way out of it. */
export function PauseControls({ status, onChanged }: { status: TrackingState; onChanged: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);

  const act = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
      await onChanged();
    } catch (error) {
      console.error('Failed to change the pause:', error);
    } finally {
      setBusy(false);
    }
  };

  const paused = pauseText(status);
  return (
    <div className="mb-6 flex flex-wrap items-center gap-2" data-testid="pause-controls">
      {paused === null ? (
        PAUSE_CHOICES.map(({ length, label }: { length: PauseLength; label: string }) => (
          <button
            key={length}
            type="button"
            disabled={busy}
            className={BUTTON}
            onClick={() => void act(() => pauseTrackingUntil(length))}
          >
            <Pause size={14} />
            {label}
          </button>
        ))
      ) : (
        <>
          <span className="text-sm font-medium text-text-secondary" data-testid="pause-text">
            {paused}
          </span>
          <button type="button" disabled={busy} className={BUTTON} onClick={() => void act(resumeTracking)}>
            <Play size={14} />
            Reanudar
          </button>
        </>
      )}
    </div>
  );
}
