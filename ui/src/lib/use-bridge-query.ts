// The fetch state a view keeps for data it reads itself: the last good answer, the last
// failure, whether a load or a refresh is under way, and when the data last arrived.

import { useCallback, useEffect, useRef, useState } from 'react';

export interface BridgeQueryOptions {
  /** Loads again silently at this period while the view is shown. */
  everyMs?: number;
  /** Told of every failed load (the views write it to the console). */
  onError?: (error: unknown) => void;
}

export interface BridgeQuery<T> {
  /** The last successful answer; a failed load keeps it. */
  data: T | undefined;
  /** The last load's failure, cleared by the next success. */
  error: unknown;
  /** A visible load is running (true until the first one ends). */
  loading: boolean;
  /** A refresh started by the user is running. */
  refreshing: boolean;
  /** When the last successful answer arrived. */
  updatedAt: Date | null;
  /** Loads again; a silent load leaves `loading` alone. */
  load: (silent?: boolean) => Promise<void>;
  /**
   * Runs `before` (a refresh at the source, say), then a visible load. When `before` fails no
   * load follows and its error is handed back to the caller.
   */
  refresh: (before?: () => Promise<unknown>) => Promise<void>;
}

/** Loads `fetch` when the view opens, and again on demand or every `everyMs`. */
export function useBridgeQuery<T>(fetch: () => Promise<T>, options: BridgeQueryOptions = {}): BridgeQuery<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<unknown>(null);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [updatedAt, setUpdatedAt] = useState<Date | null>(null);

  // The latest fetch and options, so that callers may pass fresh closures on every render
  // without restarting the timer.
  const latest = useRef({ fetch, onError: options.onError });
  latest.current = { fetch, onError: options.onError };

  const load = useCallback(async (silent = false) => {
    if (!silent) setLoading(true);
    try {
      const next = await latest.current.fetch();
      setData(next);
      setError(null);
      setUpdatedAt(new Date());
    } catch (failure) {
      setError(failure);
      latest.current.onError?.(failure);
    } finally {
      if (!silent) setLoading(false);
    }
  }, []);

  const refresh = useCallback(
    async (before?: () => Promise<unknown>) => {
      setRefreshing(true);
      try {
        if (before) await before();
        await load();
      } finally {
        setRefreshing(false);
      }
    },
    [load],
  );

  const everyMs = options.everyMs;
  useEffect(() => {
    void load();
    if (everyMs === undefined) return;
    const timer = setInterval(() => void load(true), everyMs);
    return () => clearInterval(timer);
  }, [load, everyMs]);

  return { data, error, loading, refreshing, updatedAt, load, refresh };
}
