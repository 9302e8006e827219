// The agency's team summary: the request the page makes itself and what the Team view derives.

import { httpGet } from '../../lib/bridge';
import { loadConnection } from '../../lib/connection-settings';
import { hoursText } from '../../lib/format';
import type { TeamMember, TeamSummary } from '../../lib/types';

export const NOT_CONNECTED_MESSAGE = 'No estás conectado. Ve a la pantalla de onboarding.';

/**
 * GET "/api/team-summary" of the configured server; rejects with the message the view shows. The
 * tracker adds the device token itself: the page never has it.
 */
export async function fetchTeamSummary(): Promise<TeamSummary> {
  const { configured } = await loadConnection();
  if (!configured) throw new Error(NOT_CONNECTED_MESSAGE);
  const response = await httpGet('/api/team-summary');
  if (response.status < 200 || response.status > 299) {
    throw new Error(`team-summary ${response.status}: ${response.body}`);
  }
  return JSON.parse(response.body) as TeamSummary;
}

export type MemberStatus = 'Activo' | 'Pausado' | 'Inactivo';

export function memberStatus(lastSeenAt: string | null | undefined, now: Date): MemberStatus {
  if (!lastSeenAt) return 'Inactivo';
  const seen = Date.parse(lastSeenAt);
  if (Number.isNaN(seen)) return 'Inactivo';
  const minutes = (now.getTime() - seen) / 60_000;
  if (minutes < 5) return 'Activo';
  if (minutes < 30) return 'Pausado';
  return 'Inactivo';
}

export const STATUS_COLOR: Record<MemberStatus, string> = {
  Activo: 'text-success',
  Pausado: 'text-warning',
  Inactivo: 'text-text-secondary',
};

/** What the productive share measures, told beside every figure of it. */
export const PRODUCTIVITY_EXPLANATION = 'Tiempo productivo sobre tiempo trabajado más descansos';

export function productivity(member: TeamMember): number {
  const counted = member.totalSeconds + member.idleSeconds;
  if (counted <= 0) return 0;
  return Math.round((member.productiveSeconds / counted) * 100);
}

export function productivityColor(percent: number): string {
  if (percent >= 85) return 'text-success';
  if (percent >= 60) return 'text-warning';
  return 'text-text-secondary';
}

// indigo, pink, emerald, orange, purple, teal, yellow and sky, all in their 500 shade.
const AVATAR_COLORS = [
  'oklch(58.5% .233 277.117)',
  'oklch(65.6% .241 354.308)',
  'oklch(69.6% .17 162.48)',
  'oklch(70.5% .213 47.604)',
  'oklch(62.7% .265 303.9)',
  'oklch(70.4% .14 182.503)',
  'oklch(79.5% .184 86.047)',
  'oklch(68.5% .169 237.323)',
];

export function avatarColorIndex(id: string): number {
  let hash = 0;
  for (let i = 0; i < id.length; i++) hash = (Math.imul(hash, 31) + id.charCodeAt(i)) >>> 0;
  return hash % AVATAR_COLORS.length;
}

export function avatarColor(id: string): string {
  return AVATAR_COLORS[avatarColorIndex(id)];
}

export type StatusFilter = 'todos' | 'activos' | 'pausados' | 'inactivos';

export const STATUS_FILTERS: readonly { id: StatusFilter; label: string; status?: MemberStatus }[] = [
  { id: 'todos', label: 'Todos' },
  { id: 'activos', label: 'Activos', status: 'Activo' },
  { id: 'pausados', label: 'Pausados', status: 'Pausado' },
  { id: 'inactivos', label: 'Inactivos', status: 'Inactivo' },
];

export interface TeamFigures {
  totalHours: string;
  meanProductivity: string;
  mostActive: string;
  withMeetings: number;
}

export function teamFigures(members: readonly TeamMember[], now: Date): TeamFigures {
  const active = members.filter((member) => memberStatus(member.lastSeenAt, now) === 'Activo');
  const mean = active.length === 0 ? 0 : active.reduce((sum, member) => sum + productivity(member), 0) / active.length;
  let top: TeamMember | undefined;
  for (const member of members) if (!top || member.totalSeconds > top.totalSeconds) top = member;
  return {
    totalHours: hoursText(members.reduce((sum, member) => sum + member.totalSeconds, 0)),
    meanProductivity: `${Math.round(mean)}%`,
    mostActive: top?.name ?? '—',
    withMeetings: members.filter((member) => member.meetingSeconds > 0).length,
  };
}
