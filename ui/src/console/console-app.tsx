import { KeyRound, LogOut } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Brand, NavButton, PersonCard } from '../components/side-nav';
import { Spinner } from '../components/spinner';
import { memberRoleLabel } from '../lib/member';
import {
  ConsoleError,
  consoleErrorText,
  currentSession,
  endSession,
  onSessionLost,
  startSession,
  type Session,
} from './api';
import { CONSOLE_ROUTES, routeOfPath, type ConsoleRouteId } from './routes';
import { WeekView } from './week-view';
import { ClientsReportView } from './clients-report-view';
import { MembersView } from './members-view';
import { ClientListView } from './client-list-view';

export const SIGN_IN_PATH = '/sign-in';

/** Why there is no session: none yet, a link that did not open one, signed out, or a failure. */
type SignedOut = { reason: 'none' | 'bad-link' | 'signed-out' | 'ended' } | { reason: 'failed'; text: string };

type SessionState = { kind: 'checking' } | { kind: 'in'; session: Session } | ({ kind: 'out' } & SignedOut);

/**
 * The session the page opens with: a sign-in link's secret is traded once (the secret rides in
 * the fragment, so the address a previewer fetches never holds it), and the address loses it at
 * once; otherwise the cookie's session, if any. Asked once per page load, even when React mounts
 * twice.
 */
let opening: Promise<SessionState> | null = null;
function openingSession(): Promise<SessionState> {
  opening ??= (async (): Promise<SessionState> => {
    if (window.location.pathname === SIGN_IN_PATH) {
      const secret = window.location.hash.slice(1);
      window.history.replaceState(null, '', '/');
      if (secret === '') return { kind: 'out', reason: 'bad-link' };
      try {
        return { kind: 'in', session: await startSession(secret) };
      } catch (error) {
        return signedOut(error, 'bad-link');
      }
    }
    try {
      return { kind: 'in', session: await currentSession() };
    } catch (error) {
      return signedOut(error, 'none');
    }
  })();
  return opening;
}

function signedOut(error: unknown, reason: 'none' | 'bad-link'): SessionState {
  if (error instanceof ConsoleError && (error.status === 401 || error.status === 403)) return { kind: 'out', reason };
  return { kind: 'out', reason: 'failed', text: consoleErrorText(error) };
}

export function ConsoleApp() {
  const [state, setState] = useState<SessionState>({ kind: 'checking' });
  const [route, setRoute] = useState<ConsoleRouteId>(() => routeOfPath(window.location.pathname).id);

  useEffect(() => {
    let live = true;
    void openingSession().then((opened) => live && setState(opened));
    const forget = onSessionLost(() => setState({ kind: 'out', reason: 'ended' }));
    const back = () => setRoute(routeOfPath(window.location.pathname).id);
    window.addEventListener('popstate', back);
    return () => {
      live = false;
      forget();
      window.removeEventListener('popstate', back);
    };
  }, []);

  const navigate = (id: ConsoleRouteId) => {
    const target = CONSOLE_ROUTES.find((entry) => entry.id === id)!;
    if (window.location.pathname !== target.path) window.history.pushState(null, '', target.path);
    setRoute(id);
  };

  if (state.kind === 'checking') {
    return (
      <div className="flex h-full items-center justify-center gap-3 text-sm text-text-secondary">
        <Spinner size={16} /> Cargando…
      </div>
    );
  }
  if (state.kind === 'out') return <SignInScreen state={state} />;

  const signOut = async () => {
    try {
      await endSession();
    } catch (error) {
      // A session the server already ended is as good as ended here.
      if (!(error instanceof ConsoleError && error.status === 401)) {
        window.alert(consoleErrorText(error));
        return;
      }
    }
    setState({ kind: 'out', reason: 'signed-out' });
  };

  return (
    <div className="flex h-full overflow-hidden bg-bg">
      <aside className="flex h-full w-56 shrink-0 flex-col border-r border-border bg-surface xl:w-60">
        <Brand subtitle="Consola de la agencia" />
        <nav className="flex flex-1 flex-col gap-1 overflow-y-auto p-3" aria-label="Navegación">
          {CONSOLE_ROUTES.map(({ id, label, icon }) => (
            <NavButton key={id} icon={icon} label={label} current={id === route} onClick={() => navigate(id)} />
          ))}
        </nav>
        <div className="flex flex-col gap-2 p-3">
          <PersonCard
            name={state.session.member.name}
            role={memberRoleLabel({ ...state.session.member, role: 'admin' })}
            testId="user-card"
          />
          <button
            type="button"
            onClick={() => void signOut()}
            className="flex items-center gap-2 rounded-lg px-3 py-2 text-sm text-text-secondary hover:bg-surface-hover hover:text-text-primary"
          >
            <LogOut size={16} /> Cerrar sesión
          </button>
        </div>
      </aside>
      <main className="min-h-0 min-w-0 flex-1 overflow-y-auto">
        <CurrentView route={route} />
      </main>
    </div>
  );
}

function CurrentView({ route }: { route: ConsoleRouteId }) {
  switch (route) {
    case 'week':
      return <WeekView />;
    case 'clients':
      return <ClientsReportView />;
    case 'team':
      return <MembersView />;
    case 'client-list':
      return <ClientListView />;
  }
}

const SIGNED_OUT_TEXT: Record<Exclude<SignedOut['reason'], 'failed'>, string> = {
  none: 'Para entrar necesitas un enlace de acceso.',
  'bad-link': 'Este enlace de acceso no es válido: caducó (dura 15 minutos), ya se usó o no es de un administrador.',
  'signed-out': 'Has cerrado la sesión.',
  ended: 'Tu sesión ha terminado.',
};

function SignInScreen({ state }: { state: SignedOut }) {
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="w-full max-w-lg rounded-xl border border-border bg-surface p-6" data-testid="sign-in">
        <div className="mb-4 flex items-center gap-3">
          <div className="flex h-10 w-10 items-center justify-center rounded-lg bg-accent/15 text-accent">
            <KeyRound size={20} />
          </div>
          <h1 className="text-xl font-semibold text-text-primary">Consola de Orbanel</h1>
        </div>
        <p className="text-sm text-text-primary" data-testid="sign-in-reason">
          {state.reason === 'failed' ? `No se pudo comprobar la sesión: ${state.text}` : SIGNED_OUT_TEXT[state.reason]}
        </p>
        <p className="mt-3 text-sm text-text-secondary">
          Pide a quien administra el servidor un enlace nuevo. Se crea en el servidor con:
        </p>
        <pre className="mt-2 overflow-x-auto rounded-lg bg-bg px-3 py-2 font-mono text-xs text-text-primary">
          orbanel_server console-link --data DIR TU_NOMBRE
        </pre>
        <p className="mt-3 text-xs text-text-secondary">El enlace sirve una sola vez y durante 15 minutos.</p>
      </div>
    </div>
  );
}
