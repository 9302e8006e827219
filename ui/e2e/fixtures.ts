// A working day in Madrid (UTC+1) as the core would report it, and a connected core serving it.

import { seedClients } from '../src/lib/agency';
import { FakeCore, type Handler } from './harness';

/** What the shell answers for the running version: not the page's own, to show where it comes from. */
export const APP_VERSION = '3.1.4';

/** 2026-12-14 12:40 in Madrid. */
export const NOW = new Date('2026-12-14T11:40:00Z');

export const CLIENTS = seedClients();

function block(id: string, start: string, end: string, fields: Record<string, unknown>) {
  const seconds = (Date.parse(end) - Date.parse(start)) / 1000;
  return {
    id,
    timestampStart: start,
    timestampEnd: end,
    durationSeconds: seconds,
    appName: 'Google Chrome',
    windowTitle: '',
    url: null,
    clientId: null,
    projectId: null,
    category: 'unknown',
    confidenceScore: 0,
    isIdle: false,
    isMeeting: false,
    synced: false,
    manuallyCorrected: false,
    customLabel: null,
    ...fields,
  };
}

export type FixtureActivity = ReturnType<typeof block>;

/** Local times 09:00 to 12:30: worked 2h 30m, 88 % with a client, 1h of breaks, 4 active. */
export function fixtureDay(): FixtureActivity[] {
  return [
    block('code', '2026-12-14T08:00:00Z', '2026-12-14T08:42:00Z', {
      appName: 'Code',
      windowTitle: 'landing.tsx - casa-lumbre-web - Code',
      clientId: 'casa-lumbre',
      category: 'development',
    }),
    block('slack', '2026-12-14T08:42:00Z', '2026-12-14T09:00:00Z', {
      appName: '\u200eSlack',
      windowTitle: 'general | Vestrahold - Slack',
      category: 'communication',
    }),
    block('meet', '2026-12-14T09:00:00Z', '2026-12-14T09:35:00Z', {
      appName: 'Google Meet',
      windowTitle: 'Revisión campaña Verdemar',
      clientId: 'verdemar-hoteles',
      category: 'meeting',
      isMeeting: true,
    }),
    block('coffee', '2026-12-14T09:35:00Z', '2026-12-14T09:47:00Z', {
      appName: 'Descanso',
      windowTitle: 'Inactivo',
      isIdle: true,
      category: 'idle',
    }),
    block('figma', '2026-12-14T09:47:00Z', '2026-12-14T10:42:00Z', {
      appName: 'Figma',
      windowTitle: 'Banners otoño – Figma',
      clientId: 'old-client',
      category: 'seo_audit',
    }),
    block('lunch', '2026-12-14T10:42:00Z', '2026-12-14T11:30:00Z', {
      appName: 'Descanso',
      windowTitle: 'Inactivo',
      isIdle: true,
      category: 'idle',
      customLabel: 'lunch',
    }),
  ];
}

export const SUMMARY = {
  date: '2026-12-14',
  totalSeconds: 9000,
  productiveSeconds: 6900,
  meetingSeconds: 2100,
  idleSeconds: 3600,
  byClient: [],
  byCategory: [],
};

/** A period's summary answering get_range_summary: `fields` over the asked days. */
export function rangeSummary(fields: Record<string, unknown> = {}): Handler {
  const { date: _date, ...totals } = SUMMARY;
  return ({ from, to }) => ({ from, to, ...totals, ...fields });
}

export function trackingState(fields: Record<string, unknown> = {}) {
  return {
    isTracking: true,
    isIdle: false,
    currentApp: 'Figma',
    currentWindow: 'Banners otoño – Figma',
    sessionStart: '2026-12-14T10:42:00',
    todayTotalSeconds: 9000,
    ...fields,
  };
}

/** A day of "Mi jornada" with no work in it, or `fields` over that. */
export function workDay(date: string, fields: Record<string, unknown> = {}) {
  return {
    date,
    start: null,
    end: null,
    pauses: [],
    workedSeconds: 0,
    corrections: [],
    scheduledSeconds: 0,
    extraSeconds: 0,
    closed: false,
    ...fields,
  };
}

/** A month of "Mi jornada" without days, open and unconfirmed, or `fields` over that. */
export function workMonth(month: string, fields: Record<string, unknown> = {}) {
  return {
    month,
    member: '',
    days: [],
    workedSeconds: 0,
    scheduledSeconds: 0,
    extraSeconds: 0,
    closed: null,
    confirmation: null,
    ...fields,
  };
}

/** A device already connected, on the fixture day, with every call answered. */
export function connectedCore(overrides: Record<string, Handler> = {}): FakeCore {
  return new FakeCore({
    'shell:connection': () => ({ apiUrl: 'https://tracker.test', configured: true, localServer: null }),
    get_today_activities: () => fixtureDay(),
    get_daily_summary: () => SUMMARY,
    get_clients: () => CLIENTS,
    get_tracking_status: () => trackingState(),
    get_permissions_status: () => ({ screen_recording: true }),
    'shell:update_check': () => null,
    'shell:app_version': () => APP_VERSION,
    // What the other views read when they open, answered plainly so any view can be shown.
    'shell:http_get': () => ({ status: 200, body: JSON.stringify({ members: [], asRole: 'member' }) }),
    'shell:autostart_get': () => true,
    'shell:window_access_get': () => ({ access: 'available', desktop: '' }),
    get_month_summary: () => [],
    get_range_summary: rangeSummary(),
    get_my_tasks: () => [],
    get_team_deliverables: () => [],
    get_screenshot_interval: () => 0,
    get_idle_minutes: () => 8,
    get_idle_question: () => null,
    get_work_day: ({ date }) => workDay(String(date)),
    get_work_month: ({ month }) => workMonth(String(month)),
    get_private_rules: () => ({ builtIn: [{ kind: 'title', text: 'Navegación privada' }], member: [], agency: [] }),
    get_sync_status: () => ({ configured: true, lastUploadAt: null, pending: 0, lastError: null, lastErrorAt: null }),
    get_work_schedule: () => ({
      startHour: 5,
      startMinute: 0,
      endHour: 21,
      endMinute: 0,
      workDays: [true, true, true, true, true, false, false],
      configured: false,
    }),
    ...overrides,
  });
}
