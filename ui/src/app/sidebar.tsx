import { sidebarTimeText } from '../lib/format';
import { initials, memberName, memberRoleLabel, useMember } from '../lib/member';
import type { TrackingState } from '../lib/types';
import { ROUTES, type RouteId } from './routes';

interface SidebarProps {
  route: RouteId;
  onNavigate: (route: RouteId) => void;
  status: TrackingState | null;
  tracking: boolean;
  onToggleTracking: () => void;
}

export function Sidebar({ route, onNavigate, status, tracking, onToggleTracking }: SidebarProps) {
  return (
    <aside className="flex h-full w-60 shrink-0 flex-col border-r border-border bg-surface">
      <div className="flex h-16 shrink-0 items-center gap-3 border-b border-border px-4">
        <div className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent text-sm font-bold text-white">
          OT
        </div>
        <div className="leading-tight">
          <div className="text-sm font-semibold text-text-primary">Orbanel</div>
          <div className="text-micro text-text-secondary">Tracker</div>
        </div>
      </div>

      <nav className="flex flex-1 flex-col gap-1 overflow-y-auto p-3" aria-label="Navegación">
        {ROUTES.map(({ id, label, icon: Icon }) => {
          const current = id === route;
          return (
            <button
              key={id}
              type="button"
              aria-current={current ? 'page' : undefined}
              onClick={() => onNavigate(id)}
              className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm transition-colors ${
                current
                  ? 'bg-accent/15 text-accent'
                  : 'text-text-secondary hover:bg-surface-hover hover:text-text-primary'
              }`}
            >
              <Icon size={18} />
              <span className="flex-1">{label}</span>
              {current && <span className="h-1.5 w-1.5 rounded-full bg-accent" />}
            </button>
          );
        })}
      </nav>

      <div className="flex flex-col gap-3 p-3">
        {typeof status?.todayTotalSeconds === 'number' && (
          <TodayCard
            seconds={status.todayTotalSeconds}
            currentApp={tracking ? status.currentApp : null}
          />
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
      <div className="text-lg font-semibold tabular-nums text-text-primary">{sidebarTimeText(seconds)}</div>
      {currentApp && <div className="truncate text-mini text-text-secondary">{currentApp}</div>}
    </div>
  );
}

function TrackingSwitch({ tracking, onToggle }: { tracking: boolean; onToggle: () => void }) {
  const tone = tracking
    ? 'bg-success/10 text-success hover:bg-success/20'
    : 'bg-error/10 text-error hover:bg-error/20';
  return (
    <button
      type="button"
      onClick={onToggle}
      data-testid="tracking-switch"
      className={`flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-sm font-medium transition-colors ${tone}`}
    >
      <span className="relative flex h-2.5 w-2.5">
        {tracking && <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-success opacity-75" />}
        <span className={`relative inline-flex h-2.5 w-2.5 rounded-full ${tracking ? 'bg-success' : 'bg-error'}`} />
      </span>
      {tracking ? 'Activo' : 'Pausado'}
    </button>
  );
}

/** Who is connected, as the server says (Settings shows the same answer). */
function UserCard() {
  const member = useMember();
  const name = memberName(member);
  return (
    <div className="flex items-center gap-3 px-1 py-1" data-testid="user-card">
      <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent/20 text-xs font-semibold text-accent">
        {initials(name)}
      </div>
      <div className="min-w-0">
        <div className="truncate text-sm font-medium text-text-primary" title={name}>{name}</div>
        <div className="text-mini text-text-secondary">{memberRoleLabel(member)}</div>
      </div>
    </div>
  );
}
