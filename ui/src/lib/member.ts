// Who holds this device's token, as the server says in its answer to GET "/api/sync". The sidebar
// and Settings both show it, so the page asks once and shares the answer.

import { useEffect, useSyncExternalStore } from 'react';
import { agency } from './agency';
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

/** Asks the server; null when not connected or it cannot say, a rejection when it cannot be reached. */
export async function fetchMember(): Promise<Member | null> {
  const { configured } = await loadConnection();
  if (!configured) return null;
  // The tracker sends its own token, and only to the configured server.
  const response = await httpGet('/api/sync');
  if (response.status < 200 || response.status > 299) {
    throw new Error(`sync probe ${response.status}: ${response.body}`);
  }
  return memberFromProbe(response);
}

/** The name to show: the server's, else (offline, or before it answered) the configured one. */
export function memberName(member: Member | null): string {
  return member?.name ?? agency.adminFullName;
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

/** The role line under the name; the configured administrator's while the server has not said. */
export function memberRoleLabel(member: Member | null): string {
  if (!member) return ROLE_LABELS.admin;
  return Object.hasOwn(ROLE_LABELS, member.role) ? ROLE_LABELS[member.role] : member.role;
}

// The page's one copy of the answer; it lives as long as the page.
let current: Member | null = null;
let asking: Promise<void> | null = null;
const listeners = new Set<() => void>();

/** Asks again unless a question is already on its way; a failure keeps the last answer. */
export function reloadMember(): Promise<void> {
  asking ??= fetchMember()
    .then(
      (member) => {
        current = member;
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

/** The connected member; asks when a view using it opens, and then every minute. */
export function useMember(): Member | null {
  const member = useSyncExternalStore(subscribe, () => current);
  useEffect(() => {
    void reloadMember();
    const timer = setInterval(() => void reloadMember(), MEMBER_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  return member;
}
