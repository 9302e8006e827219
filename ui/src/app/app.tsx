import { useEffect, useState } from 'react';
import { setSyncConfig } from '../lib/bridge';
import { loadConnectionSettings } from '../lib/connection-settings';
import { ConnectionScreen } from '../features/connection/connection-screen';
import { MainLayout } from './main-layout';

type ConnectionState = 'unknown' | 'connected' | 'not-connected';

export function App() {
  const [connection, setConnection] = useState<ConnectionState>('unknown');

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
        settle('connected');
      } catch (error) {
        console.error('Failed to load sync config:', error);
        settle('not-connected');
      }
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
  return <MainLayout />;
}
