// A stand-in core and shell for previewing the page in a plain browser: a made-up day of
// blocks that answers the page's commands and remembers edits until the page is reloaded.

import { agency, seedClients } from './agency';
import type { MockBridge } from './bridge';
import { localDateKey } from './format';
import type {
  Activity,
  Client,
  CoreWorkSchedule,
  DailySummary,
  PrivateRule,
  TeamSummary,
  TrackingState,
} from './types';
import { version } from '../../package.json';

function block(id: string, startMinutes: number, minutes: number, fields: Partial<Activity>): Activity {
  const day = new Date();
  day.setHours(0, 0, 0, 0);
  const start = new Date(day.getTime() + startMinutes * 60_000);
  const end = new Date(start.getTime() + minutes * 60_000);
  return {
    id,
    timestampStart: start.toISOString(),
    timestampEnd: end.toISOString(),
    durationSeconds: minutes * 60,
    appName: 'Google Chrome',
    windowTitle: '',
    clientId: null,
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

function demoDay(): Activity[] {
  return [
    block('d1', 9 * 60, 42, {
      appName: 'Code',
      windowTitle: 'landing.tsx - casa-lumbre-web - Code',
      clientId: 'casa-lumbre',
      category: 'development',
    }),
    block('d2', 9 * 60 + 42, 18, {
      appName: 'Slack',
      windowTitle: 'general | Vestrahold - Slack',
      category: 'communication',
    }),
    block('d3', 10 * 60, 35, {
      appName: 'Google Meet',
      windowTitle: 'Revisión campaña Verdemar',
      clientId: 'verdemar-hoteles',
      category: 'meeting',
      isMeeting: true,
    }),
    block('d4', 10 * 60 + 35, 12, { appName: 'Descanso', windowTitle: 'Inactivo', isIdle: true, category: 'idle' }),
    block('d5', 10 * 60 + 47, 55, {
      appName: 'Figma',
      windowTitle: 'Andes Outdoor – Banners otoño',
      clientId: 'andes-outdoor',
      category: 'design',
    }),
    block('d6', 11 * 60 + 42, 48, {
      appName: 'Descanso',
      windowTitle: 'Inactivo',
      isIdle: true,
      category: 'idle',
      customLabel: 'lunch',
    }),
  ];
}

function demoTeam(todaySeconds: number): TeamSummary {
  return {
    asRole: 'admin',
    members: [
      {
        id: 'demo-admin',
        name: agency.adminFullName,
        role: 'admin',
        totalSeconds: todaySeconds,
        idleSeconds: 0,
        productiveSeconds: todaySeconds,
        meetingSeconds: 0,
        lastSeenAt: new Date().toISOString(),
        currentApp: 'Figma',
        currentWindow: '',
        byClient: [],
      },
    ],
  };
}

export function demoBridge(): MockBridge {
  const clients: Client[] = seedClients();
  const activities = demoDay();
  const settings = new Map<string, unknown>();
  let token: string | null = null;
  let tracking = true;
  let pausedUntil: string | null = null;
  const memberRules: PrivateRule[] = [];
  let autostart = true;
  let screenshotMinutes = 0;
  let idleMinutes = 8;
  let notionKey = false;
  let schedule: CoreWorkSchedule = {
    startHour: 9,
    startMinute: 0,
    endHour: 18,
    endMinute: 0,
    workDays: [true, true, true, true, true, false, false],
    configured: false,
  };

  const summary = (): DailySummary => {
    const worked = activities.filter((a) => !a.isIdle);
    const sum = (list: Activity[]) => list.reduce((total, a) => total + a.durationSeconds, 0);
    return {
      date: new Date().toISOString().slice(0, 10),
      totalSeconds: sum(worked),
      productiveSeconds: sum(worked.filter((a) => !a.isMeeting)),
      meetingSeconds: sum(worked.filter((a) => a.isMeeting)),
      idleSeconds: sum(activities.filter((a) => a.isIdle)),
      byClient: [],
      byCategory: [],
    };
  };
  const find = (id: unknown) => {
    const found = activities.find((a) => a.id === id);
    if (!found) throw 'activity not found';
    return found;
  };

  return {
    get_today_activities: () => activities,
    get_daily_summary: summary,
    get_clients: () => clients,
    get_tracking_status: (): TrackingState => ({
      isTracking: tracking,
      isIdle: false,
      currentApp: tracking ? 'Figma' : null,
      currentWindow: tracking ? 'Andes Outdoor – Banners otoño' : null,
      sessionStart: null,
      todayTotalSeconds: summary().totalSeconds,
      pausedUntil,
    }),
    pause_tracking: () => {
      tracking = false;
      pausedUntil = null;
      return null;
    },
    resume_tracking: () => {
      tracking = true;
      pausedUntil = null;
      return null;
    },
    pause_tracking_until: ({ length }) => {
      const end = new Date();
      if (length === '15m') end.setMinutes(end.getMinutes() + 15);
      else if (length === '1h') end.setHours(end.getHours() + 1);
      else end.setHours(24, 0, 0, 0);
      tracking = false;
      pausedUntil = end.toISOString();
      return null;
    },
    get_private_rules: () => ({
      builtIn: [
        { kind: 'title', text: 'Navegación privada' },
        { kind: 'title', text: 'Modo incógnito' },
        { kind: 'app', text: 'KeePassXC' },
      ],
      member: memberRules,
      agency: [],
    }),
    add_private_rule: ({ kind, text }) => {
      const rule = { kind, text: String(text).trim() } as PrivateRule;
      if (!rule.text) throw 'Escribe el texto de la regla';
      if (memberRules.some((r) => r.kind === rule.kind && r.text.toLowerCase() === rule.text.toLowerCase()))
        throw 'Esa regla ya está en la lista';
      memberRules.push(rule);
      return null;
    },
    'shell:choose_export_path': ({ suggestedName }) => `/home/demo/${String(suggestedName)}`,
    export_my_data: () => null,
    get_export_progress: () => ({ done: activities.length * 2, total: activities.length * 2 }),
    erase_my_data: () => {
      const count = activities.length;
      activities.splice(0, activities.length);
      return count;
    },
    remove_private_rule: ({ kind, text }) => {
      const at = memberRules.findIndex((r) => r.kind === kind && r.text === text);
      if (at >= 0) memberRules.splice(at, 1);
      return null;
    },
    get_permissions_status: () => ({ screen_recording: true }),
    request_screen_recording_access: () => true,
    'shell:window_access_get': () => ({ access: 'available', desktop: '' }),
    set_sync_config: () => null,
    sync_now: () => null,
    update_activity_label: ({ id, label }) => {
      Object.assign(find(id), { customLabel: label, manuallyCorrected: true });
      return null;
    },
    update_activity_times: ({ id, start, end, duration }) => {
      Object.assign(find(id), {
        timestampStart: start,
        timestampEnd: end,
        durationSeconds: duration,
        manuallyCorrected: true,
      });
      return null;
    },
    update_activity_client: ({ id, clientId }) => {
      // Like the core: null or an empty text takes the client away.
      Object.assign(find(id), { clientId: clientId || null, manuallyCorrected: true });
      return null;
    },
    'shell:settings_get': ({ key }) => settings.get(String(key)) ?? null,
    'shell:settings_set': ({ key, value }) => {
      settings.set(String(key), value);
      return null;
    },
    'shell:settings_delete': ({ key }) => {
      settings.delete(String(key));
      return null;
    },
    // The preview accepts any token; like the tracker it keeps it to itself.
    'shell:connection': () => ({
      apiUrl: settings.get('apiUrl') ?? null,
      configured: token !== null,
      localServer: null,
    }),
    'shell:connect': ({ apiUrl, token: typed }) => {
      settings.set('apiUrl', apiUrl);
      token = String(typed);
      return { connected: true, apiUrl };
    },
    'shell:http_get': ({ path }) => {
      if (path === '/api/team-summary') return { status: 200, body: JSON.stringify(demoTeam(summary().totalSeconds)) };
      if (path === '/api/sync')
        return {
          status: 200,
          body: JSON.stringify({ member: { id: 'demo-admin', name: agency.adminFullName, role: 'admin' } }),
        };
      return { status: 200, body: '{}' };
    },
    'shell:open_link': () => null,
    'shell:autostart_get': () => autostart,
    'shell:autostart_set': ({ enabled }) => {
      autostart = enabled === true;
      return null;
    },
    get_month_summary: ({ year, month }) => {
      const now = new Date();
      if (year !== now.getFullYear() || month !== now.getMonth() + 1) return [];
      return [
        {
          date: localDateKey(now),
          totalSeconds: summary().totalSeconds,
          productiveSeconds: summary().productiveSeconds,
          topClients: [],
        },
      ];
    },
    // Only today holds time in the preview, so every period holds today's.
    get_range_summary: ({ from, to }) => {
      const { date: _date, ...totals } = summary();
      const today = localDateKey(new Date());
      const holdsToday = String(from) <= today && today <= String(to);
      return {
        from,
        to,
        ...totals,
        ...(holdsToday ? {} : { totalSeconds: 0, productiveSeconds: 0, meetingSeconds: 0, idleSeconds: 0 }),
      };
    },
    get_sync_status: () => ({
      configured: token !== null,
      lastUploadAt: null,
      pending: 0,
      lastError: null,
      lastErrorAt: null,
    }),
    get_idle_minutes: () => idleMinutes,
    set_idle_minutes: ({ minutes }) => {
      idleMinutes = Number(minutes);
      return null;
    },
    get_activities_for_date: ({ date }) => (date === localDateKey(new Date()) ? activities : []),
    get_tasks_for_date: () => [],
    get_my_tasks: () => [],
    get_team_deliverables: () => [],
    refresh_notion_data: () => {
      if (!notionKey) throw 'No Notion API key configured';
      return null;
    },
    set_notion_api_key: () => {
      notionKey = true;
      return null;
    },
    get_notion_status: () => ({ keyConfigured: notionKey }),
    ask_assistant: () => 'This preview has no assistant; inside the app the answer comes from your tracked time.',
    get_screenshot_interval: () => screenshotMinutes,
    set_screenshot_interval: ({ minutes }) => {
      screenshotMinutes = Number(minutes);
      return null;
    },
    get_work_schedule: () => schedule,
    set_work_schedule: ({ schedule: next }) => {
      schedule = next as CoreWorkSchedule;
      return null;
    },
    'shell:update_check': () => null,
    'shell:update_progress': () => ({ state: 'idle', received: 0, total: 0 }),
    // The preview calls itself the version the page was built as.
    'shell:app_version': () => version,
  };
}
