import { useCallback, useEffect, useState } from 'react';
import { ChangeConnectionContext, loadConnection, type ConnectionInfo } from '../lib/connection-settings';
import { ConnectionScreen } from '../features/connection/connection-screen';
import { MainLayout } from './main-layout';
import { fetchFirstRound, type DayRound } from './use-root-data';

/**
 * What the root shows. The tracker owns the connection: at start it has already read the stored
 * address and token and configured sync itself; the page only asks whether it is connected.
 */
type Screen = { kind: 'loading' } | { kind: 'connect'; address: string; change: boolean } | { kind: 'main' };

/** The address the first connection screen offers: a local server started for this session, else none. */
const firstAddress = (info: ConnectionInfo | null) => info?.localServer ?? '';

export function App() {
  const [screen, setScreen] = useState<Screen>({ kind: 'loading' });
  const [firstRound, setFirstRound] = useState<DayRound | null>(null);

  useEffect(() => {
    let cancelled = false;
    (async () => {
      let info: ConnectionInfo | null = null;
      try {
        info = await loadConnection();
      } catch (error) {
        console.error('Failed to read the connection:', error);
      }
      if (cancelled) return;
      if (!info?.configured) {
        setScreen({ kind: 'connect', address: firstAddress(info), change: false });
        return;
      }
      // The main screen opens with its first rows rather than empty: one paint instead of two.
      // Without them it opens all the same and asks again.
      const round = await fetchFirstRound().catch((error: unknown) => {
        console.error('Failed to fetch tracking data:', error);
        return null;
      });
      if (cancelled) return;
      setFirstRound(round);
      setScreen({ kind: 'main' });
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  // "Cambiar servidor o token": the screen opens on the address in use.
  const changeConnection = useCallback(() => {
    loadConnection()
      .catch((error: unknown) => {
        console.error('Failed to read the connection:', error);
        return null;
      })
      .then((info) => setScreen({ kind: 'connect', address: info?.apiUrl ?? firstAddress(info), change: true }));
  }, []);

  if (screen.kind === 'loading') {
    return <div className="flex h-full items-center justify-center bg-bg text-sm text-text-secondary">Cargando…</div>;
  }
  if (screen.kind === 'connect') {
    const toMain = () => {
      // The first round is old by now (and may belong to the previous server): the layout asks afresh.
      setFirstRound(null);
      setScreen({ kind: 'main' });
    };
    return (
      <ConnectionScreen address={screen.address} onConnected={toMain} onCancel={screen.change ? toMain : undefined} />
    );
  }
  return (
    <ChangeConnectionContext.Provider value={changeConnection}>
      <MainLayout first={firstRound} />
    </ChangeConnectionContext.Provider>
  );
}
