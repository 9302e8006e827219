// How one activity block is presented: its kind, title, colour, icon and category label.

import type { Activity, Client, ClientTime } from './types';

export type BlockKind = 'idle' | 'unclassified' | 'classified';

export function blockKind(activity: Activity): BlockKind {
  if (activity.isIdle) return 'idle';
  return activity.clientId ? 'classified' : 'unclassified';
}

export type IconName =
  | 'dumbbell'
  | 'utensils-crossed'
  | 'footprints'
  | 'user'
  | 'moon'
  | 'coffee'
  | 'circle-help'
  | 'monitor'
  | 'palette'
  | 'code'
  | 'video'
  | 'clock';

export interface BreakPreset {
  id: string;
  label: string;
  color: string;
  icon: IconName;
}

export const BREAK_PRESETS: readonly BreakPreset[] = [
  { id: 'gym', label: 'Gimnasio', color: '#22c55e', icon: 'dumbbell' },
  { id: 'lunch', label: 'Almuerzo', color: '#f59e0b', icon: 'utensils-crossed' },
  { id: 'walk', label: 'Paseo', color: '#06b6d4', icon: 'footprints' },
  { id: 'personal', label: 'Personal', color: '#8b5cf6', icon: 'user' },
  { id: 'rest', label: 'Descanso', color: '#64748b', icon: 'moon' },
];

/** The preset an idle block carries through its custom label, if any. */
export function breakPreset(activity: Activity): BreakPreset | undefined {
  if (!activity.isIdle || !activity.customLabel) return undefined;
  return BREAK_PRESETS.find((preset) => preset.id === activity.customLabel);
}

const CATEGORY_LABELS: Record<string, string> = {
  funnel_building: 'Funnels',
  email_marketing: 'Email marketing',
  advertising: 'Publicidad',
  design: 'Diseño',
  social_media: 'Redes sociales',
  analytics: 'Analítica',
  development: 'Desarrollo',
  communication: 'Comunicación',
  meeting: 'Reunión',
  admin: 'Admin',
  research: 'Investigación',
  content_creation: 'Contenido',
  ai_tools: 'IA',
  email: 'Email',
  planning: 'Planificación',
  break: 'Pausa',
  idle: 'Descanso',
  private: 'Privado',
  unknown: 'Sin categoría',
};

/** Spanish label of a category id; unknown ids show as themselves, no category as "". */
export function categoryLabel(category: string | null | undefined): string {
  if (!category) return '';
  return Object.hasOwn(CATEGORY_LABELS, category) ? CATEGORY_LABELS[category] : category;
}

export const IDLE_COLOR = '#374151';
/**
 * Client colours, far apart from each other, in the order a new client is offered them. The first
 * is also the colour of time whose client is gone (the core's default for a client without one).
 */
export const CLIENT_COLORS = [
  '#6366f1',
  '#f97316',
  '#0ea5e9',
  '#22c55e',
  '#a855f7',
  '#ec4899',
  '#14b8a6',
  '#eab308',
  '#ef4444',
  '#84cc16',
  '#06b6d4',
  '#f43f5e',
] as const;
export const MISSING_CLIENT_COLOR = CLIENT_COLORS[0];

/**
 * A new client's default colour: the first of CLIENT_COLORS no listed client has; when every one
 * is taken, the one fewest clients have.
 */
export function newClientColor(taken: readonly string[]): string {
  const uses = new Map<string, number>(CLIENT_COLORS.map((color) => [color, 0]));
  for (const color of taken) {
    const key = color.toLowerCase();
    if (uses.has(key)) uses.set(key, uses.get(key)! + 1);
  }
  let best: string = CLIENT_COLORS[0];
  for (const color of CLIENT_COLORS) if (uses.get(color)! < uses.get(best)!) best = color;
  return best;
}
export const UNCLASSIFIED_COLOR = '#f59e0b';

/** The time of blocks that carry no client, wherever clients are listed. */
export const NO_CLIENT_LABEL = 'Sin cliente';

/**
 * A summary's clients with the time of no client as a row of its own (id ""), placed by its
 * seconds among the rest, largest first: the rows then add up to the summary's total.
 */
export function clientRows(byClient: readonly ClientTime[], totalSeconds: number): ClientTime[] {
  const rest = totalSeconds - byClient.reduce((sum, entry) => sum + entry.seconds, 0);
  if (rest <= 0) return [...byClient];
  const row: ClientTime = { clientId: '', clientName: NO_CLIENT_LABEL, seconds: rest, color: UNCLASSIFIED_COLOR };
  const at = byClient.findIndex((entry) => entry.seconds < rest);
  return at < 0 ? [...byClient, row] : [...byClient.slice(0, at), row, ...byClient.slice(at)];
}

export function findClient(activity: Activity, clients: readonly Client[]): Client | undefined {
  if (!activity.clientId) return undefined;
  return clients.find((client) => client.id === activity.clientId);
}

export function blockColor(activity: Activity, clients: readonly Client[]): string {
  switch (blockKind(activity)) {
    case 'idle':
      return breakPreset(activity)?.color ?? IDLE_COLOR;
    case 'unclassified':
      return UNCLASSIFIED_COLOR;
    case 'classified':
      return findClient(activity, clients)?.color ?? MISSING_CLIENT_COLOR;
  }
}

const CATEGORY_ICONS: Record<string, IconName> = {
  funnel_building: 'monitor',
  design: 'palette',
  development: 'code',
  meeting: 'video',
};

export function blockIcon(activity: Activity): IconName {
  switch (blockKind(activity)) {
    case 'idle':
      return breakPreset(activity)?.icon ?? 'coffee';
    case 'unclassified':
      return 'circle-help';
    case 'classified': {
      const category = activity.category ?? '';
      return Object.hasOwn(CATEGORY_ICONS, category) ? CATEGORY_ICONS[category] : 'clock';
    }
  }
}

const TITLE_SEPARATOR = ' \u00b7 ';
const MEETING_LEAD = 'Videollamada';
const SHORT_LIMIT = 70;
const SHORT_KEEP = 67;

/**
 * The leading part of a window title, before the first " - ", " – ", " — ", " | " or " · ",
 * capped at 70 UTF-16 code units (67 kept and an ellipsis).
 */
export function shortWindowTitle(title: string): string {
  const cut = title.search(/ [-\u2013\u2014|\u00b7] /);
  let short = cut === -1 ? title.trim() : title.slice(0, cut).trim();
  if (short === '') short = title.trim();
  return short.length > SHORT_LIMIT ? short.slice(0, SHORT_KEEP) + '\u2026' : short;
}

/**
 * A block's title in two parts: `lead` names the application (or says it is a video call), `work`
 * names what was worked on. A narrow row shortens the lead first. `lead` is empty when the title
 * is one piece.
 */
export interface TitleParts {
  lead: string;
  work: string;
}

export function blockTitleParts(activity: Activity): TitleParts {
  if (activity.customLabel) return { lead: '', work: activity.customLabel };
  const app = (activity.appName ?? '').replaceAll('\u200e', '').trim();
  const win = (activity.windowTitle ?? '').trim();
  if (activity.isMeeting) {
    return { lead: MEETING_LEAD, work: win !== '' && win !== app ? shortWindowTitle(win) : app };
  }
  if (win === '' || win.toLowerCase() === app.toLowerCase()) return { lead: '', work: app };
  return { lead: app, work: shortWindowTitle(win) };
}

export function blockTitle(activity: Activity): string {
  const { lead, work } = blockTitleParts(activity);
  return lead === '' ? work : lead + TITLE_SEPARATOR + work;
}
