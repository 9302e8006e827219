import { AlertTriangle, Clock, RefreshCw, TrendingUp, Users, Video, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { Card, ViewFrame, ViewHeader } from '../../components/view-frame';
import { Explained } from '../../components/explained';
import { PillGroup } from '../../components/pills';
import { Spinner } from '../../components/spinner';
import { errorText } from '../../lib/bridge';
import { loadConnection } from '../../lib/connection-settings';
import { failureText } from '../../lib/failure-text';
import { hoursText } from '../../lib/format';
import { useBridgeQuery } from '../../lib/use-bridge-query';
import { initials } from '../../lib/member';
import {
  PRODUCTIVITY_EXPLANATION,
  STATUS_COLOR,
  STATUS_FILTERS,
  avatarColor,
  fetchTeamSummary,
  memberStatus,
  productivity,
  productivityColor,
  teamFigures,
  type StatusFilter,
} from './team';
import type { TeamMember } from '../../lib/types';

export const TEAM_REFRESH_MS = 30_000;

// In a narrow window the figures' columns give way first, so each member's name stays whole.
const COLUMNS =
  'grid grid-cols-[minmax(0,2fr)_64px_56px_88px_minmax(0,1fr)] lg:grid-cols-[minmax(0,1fr)_90px_90px_100px_minmax(0,1fr)] items-center gap-4';

const logTeamFailure = (error: unknown) => console.error('Failed to load the team summary:', errorText(error));
const logConnectionFailure = (error: unknown) => console.error('Failed to read the connection:', errorText(error));

export function TeamView() {
  const team = useBridgeQuery(fetchTeamSummary, { everyMs: TEAM_REFRESH_MS, onError: logTeamFailure });
  // The server in use: a local one out of reach comes with what to run.
  const connection = useBridgeQuery(loadConnection, { onError: logConnectionFailure });
  const [filter, setFilter] = useState<StatusFilter>('todos');
  const { loading, refreshing, error } = team;
  const members = team.data?.members ?? [];
  const role = team.data?.asRole ?? 'member';
  const reload = () => void team.refresh();

  if (loading) {
    return (
      <ViewFrame width="wide">
        <div className="flex items-center gap-3 text-sm text-text-secondary">
          <Spinner size={16} />
          Cargando equipo…
        </div>
      </ViewFrame>
    );
  }

  if (error !== null) {
    return (
      <ViewFrame width="wide">
        <div className="max-w-xl rounded-xl border border-red-400/30 bg-red-400/10 p-4" data-testid="team-error">
          <div className="flex items-center gap-2 text-red-400">
            <AlertTriangle size={18} />
            <span className="font-medium">No se pudo cargar el equipo</span>
          </div>
          <p className="mt-2 text-xs break-all text-text-secondary">
            {failureText(error, undefined, connection.data?.apiUrl ?? null)}
          </p>
          <button
            type="button"
            onClick={reload}
            className="mt-3 flex items-center gap-1 rounded-lg bg-surface-hover px-3 py-1.5 text-sm text-text-primary hover:bg-border"
          >
            <RefreshCw size={14} /> Reintentar
          </button>
        </div>
      </ViewFrame>
    );
  }

  const now = new Date();
  const figures = teamFigures(members, now);
  const wanted = STATUS_FILTERS.find((entry) => entry.id === filter)?.status;
  const shown = wanted ? members.filter((member) => memberStatus(member.lastSeenAt, now) === wanted) : members;

  return (
    <ViewFrame width="wide">
      <ViewHeader
        title="Rendimiento del Equipo"
        subtitle={role === 'admin' ? 'Vista admin · todo el equipo' : 'Solo tu propia actividad'}
        aside={
          <button
            type="button"
            disabled={refreshing}
            onClick={reload}
            className="flex items-center gap-1 rounded-lg border border-border bg-surface px-3 py-1.5 text-sm text-text-primary hover:bg-surface-hover disabled:opacity-50"
          >
            <RefreshCw size={14} className={refreshing ? 'animate-spin' : ''} /> Refrescar
          </button>
        }
      />
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4" data-testid="team-figures">
        <Figure icon={Clock} color="text-accent" caption="Total horas equipo" value={figures.totalHours} />
        <Explained explanation={PRODUCTIVITY_EXPLANATION} className="rounded-xl">
          <Figure
            icon={TrendingUp}
            color="text-success"
            caption="Productividad media"
            value={figures.meanProductivity}
          />
        </Explained>
        <Figure icon={Users} color="text-accent" caption="Miembro más activo" value={figures.mostActive} />
        <Figure icon={Video} color="text-warning" caption="Con reuniones hoy" value={String(figures.withMeetings)} />
      </div>

      <PillGroup
        look="filled"
        options={STATUS_FILTERS}
        chosen={filter}
        onChoose={setFilter}
        label="Estado"
        className="mt-6 mb-4 flex gap-2"
      />

      <Card className="p-0">
        <div className={`${COLUMNS} border-b border-border px-4 py-3 text-xs uppercase text-text-secondary`}>
          <span>Nombre</span>
          <span>Horas hoy</span>
          <Explained explanation={PRODUCTIVITY_EXPLANATION} className="w-fit rounded">
            <span>Prod.</span>
          </Explained>
          <span>Estado</span>
          <span>Cliente principal</span>
        </div>
        {shown.length === 0 ? (
          <p className="px-4 py-6 text-center text-sm text-text-secondary">No hay miembros con este estado.</p>
        ) : (
          shown.map((member) => <MemberRow key={member.id} member={member} now={now} />)
        )}
      </Card>
    </ViewFrame>
  );
}

function Figure({
  icon: Icon,
  color,
  caption,
  value,
}: {
  icon: LucideIcon;
  color: string;
  caption: string;
  value: string;
}) {
  return (
    <Card className="h-full">
      <div className="mb-2 flex items-center gap-2">
        <Icon size={16} className={color} />
        <span className="text-xs text-text-secondary">{caption}</span>
      </div>
      <div className="truncate text-xl font-semibold text-text-primary">{value}</div>
    </Card>
  );
}

function MemberRow({ member, now }: { member: TeamMember; now: Date }) {
  const status = memberStatus(member.lastSeenAt, now);
  const percent = productivity(member);
  const main = member.byClient?.[0];
  const activity = member.currentApp
    ? member.currentWindow
      ? `${member.currentApp} · ${member.currentWindow}`
      : member.currentApp
    : '—';
  return (
    <div className={`${COLUMNS} border-b border-border px-4 py-3 last:border-b-0`} data-testid="member-row">
      <div className="flex min-w-0 items-center gap-3">
        <span
          className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-xs font-bold text-white"
          style={{ background: avatarColor(member.id) }}
          data-testid="avatar"
        >
          {initials(member.name)}
        </span>
        {/* The name has its line to itself, so a narrow window cuts the badge's line, not the name. */}
        <div className="min-w-0">
          <div className="truncate text-sm font-medium text-text-primary" data-testid="member-name">
            {member.name}
          </div>
          <div className="flex min-w-0 items-center gap-2">
            {member.role === 'admin' && (
              <span className="shrink-0 rounded bg-accent/15 px-1.5 text-micro uppercase text-accent">admin</span>
            )}
            <span className="truncate text-xs text-text-secondary">{activity}</span>
          </div>
        </div>
      </div>
      <span className="text-sm text-text-primary">{hoursText(member.totalSeconds)}</span>
      <span className={`text-sm ${percent === 0 ? 'text-text-secondary' : productivityColor(percent)}`}>
        {percent === 0 ? '—' : `${percent}%`}
      </span>
      <span className={`flex items-center gap-2 text-sm ${STATUS_COLOR[status]}`} data-testid="member-status">
        <span className="h-2 w-2 rounded-full bg-current" />
        {status}
      </span>
      <span className="flex min-w-0 items-center gap-2 text-sm text-text-primary">
        {main ? (
          <>
            <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: main.color }} />
            <span className="truncate">
              {main.clientName} · {hoursText(main.seconds)}
            </span>
          </>
        ) : (
          '—'
        )}
      </span>
    </div>
  );
}
