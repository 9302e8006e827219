import { Brand, NavButton, PersonCard } from '../components/side-nav';
import { durationText } from '../lib/format';
import { memberName, memberRoleLabel, useMember } from '../lib/member';
import type { TrackingState } from '../lib/types';
import { ROUTES, type RouteId } from './routes';

interface SidebarProps {
  route: RouteId;
  onNavigate: (route: RouteId) => void;
  status: TrackingState | null;
  /** The day's worked seconds of the same round as the Today view's blocks, once it has come. */
  todaySeconds: number | null;
  tracking: boolean;
  onToggleTracking: () => void;
}

export function Sidebar({ route, onNavigate, status, todaySeconds, tracking, onToggleTracking }: SidebarProps) {
  // Read from the day's round rather than the status, so that the card and the Today view's
  // "Tiempo trabajado" count the same blocks and show the same minute.
  const seconds = todaySeconds ?? status?.todayTotalSeconds;
  return (
    <aside className="flex h-full w-60 shrink-0 flex-col border-r border-border bg-surface">
      <Brand subtitle="Tracker" />

      <nav className="flex flex-1 flex-col gap-1 overflow-y-auto p-3" aria-label="Navegación">
        {ROUTES.map(({ id, label, icon }) => (
          <NavButton key={id} icon={icon} label={label} current={id === route} onClick={() => onNavigate(id)} />
        ))}
      </nav>

      <div className="flex flex-col gap-3 p-3">
        {typeof seconds === 'number' && (
          <TodayCard seconds={seconds} currentApp={tracking ? (status?.currentApp ?? null) : null} />
        )}
        <TrackingSwitch tracking={tracking} onToggle={onToggleTracking} />
        <UserCard />
      </div>
    </aside>
  );
}

function TodayCard({ seconds, currentApp }: { seconds: number; currentApp: string | null }) {
  return (
    <div className="rounded-lg border border-border bg-surface-hover px-3 py-2.5" data-testid="today-card">
      <div className="text-micro uppercase tracking-wider text-text-secondary">Hoy</div>
      <div className="text-lg font-semibold tabular-nums text-text-primary">{durationText(seconds)}</div>
      {currentApp && <div className="truncate text-mini text-text-secondary">{currentApp}</div>}
    </div>
  );
}

function TrackingSwitch({ tracking, onToggle }: { tracking: boolean; onToggle: () => void }) {
  const tone = tracking ? 'bg-success/10 text-success hover:bg-success/20' : 'bg-error/10 text-error hover:bg-error/20';
  return (
    <button
      type="button"
      onClick={onToggle}
      data-testid="tracking-switch"
      className={`flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-sm font-medium transition-colors ${tone}`}
    >
      <span className="relative flex h-2.5 w-2.5">
        {tracking && (
          <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-success opacity-75" />
        )}
        <span className={`relative inline-flex h-2.5 w-2.5 rounded-full ${tracking ? 'bg-success' : 'bg-error'}`} />
      </span>
      {tracking ? 'Activo' : 'Pausado'}
    </button>
  );
}

/** Who is connected, as the server last said (Settings shows the same answer), and a refused token. */
function UserCard() {
  const { member, refused } = useMember();
  const role = refused ? 'Token rechazado' : memberRoleLabel(member);
  return <PersonCard name={memberName(member)} role={role} testId="user-card" />;
}
