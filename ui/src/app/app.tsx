import { useEffect, useState } from 'react';
import { setSyncConfig } from '../lib/bridge';
import { loadConnectionSettings } from '../lib/connection-settings';
import { ConnectionScreen } from '../features/connection/connection-screen';
import { MainLayout } from './main-layout';
import { fetchFirstRound, type DayRound } from './use-root-data';

type ConnectionState = 'unknown' | 'connected' | 'not-connected';

export function App() {
  const [connection, setConnection] = useState<ConnectionState>('unknown');
  const [firstRound, setFirstRound] = useState<DayRound | null>(null);

  useEffect(() => {
    let cancelled = false;
    const settle = (state: ConnectionState) => {
      if (!cancelled) setConnection(state);
    };
    (async () => {
      try {
        const { apiUrl, deviceToken } = await loadConnectionSettings();
        if (apiUrl === '' || deviceToken === '') return settle('not-connected');
        await setSyncConfig(apiUrl, deviceToken);
      } catch (error) {
        console.error('Failed to load sync config:', error);
        return settle('not-connected');
      }
      // The main screen opens with its first rows rather than empty: one paint instead of two.
      // Without them it opens all the same and asks again.
      const round = await fetchFirstRound().catch((error: unknown) => {
        console.error('Failed to fetch tracking data:', error);
        return null;
      });
      if (cancelled) return;
      setFirstRound(round);
      settle('connected');
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  if (connection === 'unknown') {
    return (
      <div className="flex h-full items-center justify-center bg-bg text-sm text-text-secondary">
        Cargando…
      </div>
    );
  }
  if (connection === 'not-connected') {
    return <ConnectionScreen onConnected={() => setConnection('connected')} />;
  }
  return <MainLayout first={firstRound} />;
}
