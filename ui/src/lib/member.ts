// Who holds this device's token, as the server says in its answer to GET "/api/sync". The sidebar
// and Settings both show it, so the page asks once and shares the answer.

import { useEffect, useSyncExternalStore } from 'react';
import { httpGet } from './bridge';
import { loadConnection } from './connection-settings';
import type { HttpResponse } from './types';

export interface Member {
  name: string;
  /** "admin" or "member". */
  role: string;
}

/** The member the server names in its answer to the token probe, or null when it names none. */
export function memberFromProbe(response: HttpResponse): Member | null {
  if (response.status < 200 || response.status > 299) return null;
  try {
    const body: unknown = JSON.parse(response.body);
    const member = (body as { member?: { name?: unknown; role?: unknown } } | null)?.member;
    const name = typeof member?.name === 'string' ? member.name.trim() : '';
    if (name === '') return null;
    return { name, role: typeof member?.role === 'string' ? member.role : 'member' };
  } catch {
    return null;
  }
}

/** What the server says of this device's token. */
export type MemberAnswer = { refused: false; member: Member | null } | { refused: true };

/** The token refused: the server's answer to the probe when it no longer knows the token. */
const REFUSED_STATUSES = [401, 403];

/**
 * Asks the server; `member` null when not connected or it cannot say, `refused` when it refuses
 * the token, a rejection when it cannot be reached.
 */
export async function fetchMember(): Promise<MemberAnswer> {
  const { configured } = await loadConnection();
  if (!configured) return { refused: false, member: null };
  // The tracker sends its own token, and only to the configured server.
  const response = await httpGet('/api/sync');
  if (REFUSED_STATUSES.includes(response.status)) return { refused: true };
  if (response.status < 200 || response.status > 299) {
    throw new Error(`sync probe ${response.status}: ${response.body}`);
  }
  return { refused: false, member: memberFromProbe(response) };
}

/** Shown while no server has named this device's member: never a name from the build. */
export const UNCONFIRMED_NAME = 'Sin confirmar';

/** The name to show: the one the server last confirmed, or none. */
export function memberName(member: Member | null): string {
  return member?.name ?? UNCONFIRMED_NAME;
}

/** Up to two initials, from the first two words of a name. */
export function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter((piece) => piece !== '')
    .slice(0, 2)
    .map((piece) => piece[0].toUpperCase())
    .join('');
}

const ROLE_LABELS: Record<string, string> = { admin: 'Admin', member: 'Miembro' };

/** The role line under the name; none while the server has not said. */
export function memberRoleLabel(member: Member | null): string {
  if (!member) return '';
  return Object.hasOwn(ROLE_LABELS, member.role) ? ROLE_LABELS[member.role] : member.role;
}

/** Where the name the server last confirmed is kept, so that a start while offline still shows it. */
const CONFIRMED_KEY = 'orbanel.confirmedMember';

function readConfirmed(): Member | null {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(CONFIRMED_KEY) ?? 'null');
    const { name, role } = (stored ?? {}) as { name?: unknown; role?: unknown };
    return typeof name === 'string' && name !== '' ? { name, role: typeof role === 'string' ? role : 'member' } : null;
  } catch {
    return null;
  }
}

function keepConfirmed(member: Member | null) {
  try {
    if (member) localStorage.setItem(CONFIRMED_KEY, JSON.stringify(member));
    else localStorage.removeItem(CONFIRMED_KEY);
  } catch {
    // Without storage the name is simply learnt again at the next start.
  }
}

export interface MemberState {
  /** The member the server last confirmed, or null. */
  member: Member | null;
  /** The server refused this device's token at its last answer. */
  refused: boolean;
}

// The page's one copy of the answer; it lives as long as the page.
let current: MemberState = { member: readConfirmed(), refused: false };
let asking: Promise<void> | null = null;
const listeners = new Set<() => void>();

/**
 * Asks again unless a question is already on its way. A refusal keeps the name last confirmed;
 * a failure to reach the server keeps the whole last answer.
 */
export function reloadMember(): Promise<void> {
  asking ??= fetchMember()
    .then(
      (answer) => {
        if (answer.refused) {
          current = { member: current.member, refused: true };
        } else {
          current = { member: answer.member, refused: false };
          keepConfirmed(answer.member);
        }
      },
      (error: unknown) => console.warn('Failed to ask the server who is connected:', error),
    )
    .finally(() => {
      asking = null;
      listeners.forEach((listener) => listener());
    });
  return asking;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Asks again at this period while the sidebar is shown: a name learnt offline catches up. */
export const MEMBER_POLL_MS = 60_000;

/** The connected member and whether its token is refused; asks when a view using it opens, and then every minute. */
export function useMember(): MemberState {
  const member = useSyncExternalStore(subscribe, () => current);
  useEffect(() => {
    void reloadMember();
    const timer = setInterval(() => void reloadMember(), MEMBER_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  return member;
}
