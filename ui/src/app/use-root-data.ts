// The data the views share, kept fresh by three independent timers while connected.

import { useCallback, useEffect, useRef, useState } from 'react';
import {
  getClients,
  getDailySummary,
  getPermissionsStatus,
  getTodayActivities,
  getTrackingStatus,
  pauseTracking,
  resumeTracking,
  windowAccessGet,
} from '../lib/bridge';
import { DAY_DATA_MARK, DAY_REQUEST_MARK, afterPaint, markOnce } from '../lib/timing';
import type { Activity, Client, DailySummary, TrackingState, WindowAccessState } from '../lib/types';

export const DATA_POLL_MS = 5_000;
export const STATUS_POLL_MS = 5_000;
export const PERMISSION_POLL_MS = 10_000;

/**
 * Blocks asked for when the page opens: more than the tallest window shows, far fewer than a busy
 * day holds. The whole day follows at once; a day shorter than this comes whole the first time.
 */
export const FIRST_ROWS = 60;

export type PermissionState = 'unknown' | 'granted' | 'denied';

export interface RootData {
  activities: Activity[];
  summary: DailySummary | null;
  clients: Client[];
  status: TrackingState | null;
  tracking: boolean;
  permission: PermissionState;
  /** Whether the window in front can be read on this desktop; null until known. */
  windowAccess: WindowAccessState | null;
  /** Asks again at once (after installing the add-on that reads windows). */
  pollWindowAccess: () => Promise<void>;
  /** True once the combined data poll has succeeded. */
  loaded: boolean;
  /** False while `activities` holds only the day's first blocks (the opening screenful). */
  complete: boolean;
  /** Runs the combined data poll at once. */
  refresh: () => Promise<void>;
  toggleTracking: () => Promise<void>;
}

export function useRootData(): RootData {
  const [activities, setActivities] = useState<Activity[]>([]);
  const [summary, setSummary] = useState<DailySummary | null>(null);
  const [clients, setClients] = useState<Client[]>([]);
  const [status, setStatus] = useState<TrackingState | null>(null);
  const [tracking, setTracking] = useState(true);
  const [permission, setPermission] = useState<PermissionState>('unknown');
  const [windowAccess, setWindowAccess] = useState<WindowAccessState | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [complete, setComplete] = useState(false);
  const loadedOnce = useRef(false);

  // The three lists change together or not at all, so the views never mix two rounds.
  const refresh = useCallback(async () => {
    markOnce(DAY_REQUEST_MARK);
    // The first round asks for a screenful of blocks, so a busy day opens as fast as a quiet one;
    // when the day holds more, the whole day is asked for straight after.
    let limit = loadedOnce.current ? undefined : FIRST_ROWS;
    for (;;) {
      try {
        const [nextActivities, nextSummary, nextClients] = await Promise.all([
          getTodayActivities(limit),
          getDailySummary(),
          getClients(),
        ]);
        markOnce(DAY_DATA_MARK);
        const whole = limit === undefined || nextActivities.length < limit;
        setActivities(nextActivities);
        setSummary(nextSummary);
        setClients(nextClients);
        setComplete(whole);
        setLoaded(true);
        loadedOnce.current = true;
        if (whole) return;
        limit = undefined;
        // The whole day's answer is large: it is read once the first screenful is on screen.
        await afterPaint();
      } catch (error) {
        console.error('Failed to fetch tracking data:', error);
        return;
      }
    }
  }, []);

  const pollStatus = useCallback(async () => {
    try {
      const next = await getTrackingStatus();
      setTracking(next.isTracking);
      setStatus(next);
    } catch (error) {
      console.error('Failed to fetch tracking status:', error);
    }
  }, []);

  const pollPermission = useCallback(async () => {
    try {
      const next = await getPermissionsStatus();
      setPermission(next.screen_recording ? 'granted' : 'denied');
    } catch (error) {
      console.error('Failed to fetch permissions status:', error);
    }
  }, []);

  // Asked with the permission: both say what the desktop lets the tracker see.
  const pollWindowAccess = useCallback(async () => {
    try {
      setWindowAccess(await windowAccessGet());
    } catch (error) {
      console.error('Failed to fetch window access:', error);
    }
  }, []);

  // Plain intervals, not chained: a slow answer never delays the next tick.
  useEffect(() => {
    void refresh();
    void pollStatus();
    void pollPermission();
    void pollWindowAccess();
    const timers = [
      setInterval(() => void refresh(), DATA_POLL_MS),
      setInterval(() => void pollStatus(), STATUS_POLL_MS),
      setInterval(() => {
        void pollPermission();
        void pollWindowAccess();
      }, PERMISSION_POLL_MS),
    ];
    return () => timers.forEach(clearInterval);
  }, [refresh, pollStatus, pollPermission, pollWindowAccess]);

  const toggleTracking = useCallback(async () => {
    const wasTracking = tracking;
    try {
      await (wasTracking ? pauseTracking() : resumeTracking());
      setTracking(!wasTracking);
    } catch (error) {
      console.error('Failed to toggle tracking:', error);
    }
  }, [tracking]);

  return {
    activities, summary, clients, status, tracking, permission, windowAccess, pollWindowAccess, loaded, complete,
    refresh, toggleTracking,
  };
}
