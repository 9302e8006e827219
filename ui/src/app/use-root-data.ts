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

/** One round of the day's data: the three lists change together or not at all. */
export interface DayRound {
  activities: Activity[];
  summary: DailySummary;
  clients: Client[];
}

/**
 * Asks for one round; `limit` keeps to the day's first blocks. The first round ever asked for
 * marks the page's timeline (see lib/timing).
 */
export async function fetchDayRound(limit?: number): Promise<DayRound> {
  markOnce(DAY_REQUEST_MARK);
  const [activities, summary, clients] = await Promise.all([
    getTodayActivities(limit),
    getDailySummary(),
    getClients(),
  ]);
  markOnce(DAY_DATA_MARK);
  return { activities, summary, clients };
}

/** The opening round, asked for before the main screen is drawn so that it opens with its rows. */
export function fetchFirstRound(): Promise<DayRound> {
  return fetchDayRound(FIRST_ROWS);
}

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
  /** Reads the tracking status at once (after a pause with an end was chosen). */
  pollStatus: () => Promise<void>;
  toggleTracking: () => Promise<void>;
}

/** Whether a round asked for with `limit` holds the whole day. */
const isWhole = (round: DayRound, limit: number | undefined) => limit === undefined || round.activities.length < limit;

/** `first`: the opening round, when it came before the main screen was drawn. */
export function useRootData(first?: DayRound | null): RootData {
  const [activities, setActivities] = useState<Activity[]>(first?.activities ?? []);
  const [summary, setSummary] = useState<DailySummary | null>(first?.summary ?? null);
  const [clients, setClients] = useState<Client[]>(first?.clients ?? []);
  const [status, setStatus] = useState<TrackingState | null>(null);
  const [tracking, setTracking] = useState(true);
  const [permission, setPermission] = useState<PermissionState>('unknown');
  const [windowAccess, setWindowAccess] = useState<WindowAccessState | null>(null);
  const [loaded, setLoaded] = useState(Boolean(first));
  const [complete, setComplete] = useState(first ? isWhole(first, FIRST_ROWS) : false);
  const loadedOnce = useRef(Boolean(first));

  // The three lists change together or not at all, so the views never mix two rounds.
  const refresh = useCallback(async () => {
    // The first round asks for a screenful of blocks, so a busy day opens as fast as a quiet one;
    // when the day holds more, the whole day is asked for straight after.
    let limit = loadedOnce.current ? undefined : FIRST_ROWS;
    for (;;) {
      try {
        const round = await fetchDayRound(limit);
        const whole = isWhole(round, limit);
        setActivities(round.activities);
        setSummary(round.summary);
        setClients(round.clients);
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
    let live = true;
    if (!first) {
      void refresh();
    } else if (!isWhole(first, FIRST_ROWS)) {
      // The screen opened on the day's first blocks: the rest follows once they are painted.
      void afterPaint().then(() => {
        if (live) void refresh();
      });
    }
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
    return () => {
      live = false;
      timers.forEach(clearInterval);
    };
    // `first` only seeds the state: it is read when the screen opens, never again.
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
    activities,
    summary,
    clients,
    status,
    tracking,
    permission,
    windowAccess,
    pollWindowAccess,
    loaded,
    complete,
    refresh,
    pollStatus,
    toggleTracking,
  };
}
