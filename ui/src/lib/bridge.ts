// The page's only road to the core and to the window shell: named calls with one JSON object of
// arguments, answered by a JSON result or rejected with an error text.
//
// Inside the window the call is posted to the shell's script message handler "orbanel" and the
// shell answers by calling window.__orbanelReply(id, ok, value). Outside the window (plain
// browser preview, tests) calls go to a mock installed with installMockBridge.

import type {
  Activity,
  Client,
  CoreWorkSchedule,
  DailySummary,
  DaySummary,
  HttpResponse,
  NotionDeliverable,
  NotionStatus,
  NotionTask,
  PauseLength,
  PermissionsStatus,
  PrivateRule,
  PrivateRules,
  RangeSummary,
  SyncStatus,
  TrackingState,
  UpdateCheckAnswer,
  UpdateProgress,
  WindowAccessState,
} from './types';

export type Args = Record<string, unknown>;

/** One mock command: gets the call's arguments, returns the result or throws the error text. */
export type MockHandler = (args: Args) => unknown;
/** A whole mock bridge: either a table of commands or one function receiving every call. */
export type MockBridge = Record<string, MockHandler> | ((cmd: string, args: Args) => unknown);

interface MessageHandler {
  postMessage(message: unknown): void;
}

interface BridgeWindow {
  webkit?: { messageHandlers?: { orbanel?: MessageHandler } };
  __orbanelReply?: (id: number, ok: boolean, value: unknown) => void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: string) => void;
}

let mock: ((cmd: string, args: Args) => unknown) | null = null;
let nextId = 1;
const pending = new Map<number, Pending>();

function bridgeWindow(): BridgeWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as BridgeWindow);
}

function shellHandler(): MessageHandler | undefined {
  return bridgeWindow()?.webkit?.messageHandlers?.orbanel;
}

/** True when the page runs inside the application window. */
export function hasShellBridge(): boolean {
  return shellHandler() !== undefined;
}

/** Error values reach callers as plain texts, whatever a mock threw. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function receiveReply(id: number, ok: boolean, value: unknown): void {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (ok) call.resolve(value);
  else call.reject(errorText(value));
}

const win = bridgeWindow();
if (win) win.__orbanelReply = receiveReply;

/**
 * Routes every later call to the given mock instead of the shell. Used by tests and by the
 * plain-browser preview; a command missing from a table is refused like an unknown command.
 */
export function installMockBridge(bridge: MockBridge): void {
  if (typeof bridge === 'function') {
    mock = bridge;
    return;
  }
  mock = (cmd, args) => {
    const handler = bridge[cmd];
    if (!handler) throw `unknown command: ${cmd}`;
    return handler(args);
  };
}

export function uninstallMockBridge(): void {
  mock = null;
}

export function invoke<T>(cmd: string, args: Args = {}): Promise<T> {
  const routed = mock;
  if (routed) {
    return new Promise<T>((resolve, reject) => {
      // Answer asynchronously, as the shell does.
      queueMicrotask(() => {
        try {
          Promise.resolve(routed(cmd, args)).then(
            (value) => resolve(value as T),
            (error: unknown) => reject(errorText(error)),
          );
        } catch (error) {
          reject(errorText(error));
        }
      });
    });
  }
  const handler = shellHandler();
  if (!handler) return Promise.reject(`no bridge for ${cmd}`);
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: (value) => resolve(value as T), reject });
    try {
      handler.postMessage({ id, cmd, args });
    } catch (error) {
      pending.delete(id);
      reject(errorText(error));
    }
  });
}

// Core commands.

export const getTrackingStatus = () => invoke<TrackingState>('get_tracking_status');
export const pauseTracking = () => invoke<null>('pause_tracking');
export const resumeTracking = () => invoke<null>('resume_tracking');
/** A pause that ends by itself; the status then carries its end in `pausedUntil`. */
export const pauseTrackingUntil = (length: PauseLength) => invoke<null>('pause_tracking_until', { length });
export const getPrivateRules = () => invoke<PrivateRules>('get_private_rules');
/** Refused, with a Spanish sentence, when empty, too long, repeated, or the list is full. */
export const addPrivateRule = (rule: PrivateRule) => invoke<null>('add_private_rule', { ...rule });
export const removePrivateRule = (rule: PrivateRule) => invoke<null>('remove_private_rule', { ...rule });
/** Writes the member's data to the ZIP at `path`; answers once the whole file is written. */
export const exportMyData = (path: string) => invoke<null>('export_my_data', { path });
/** Activities written so far of those the running export writes. */
export const getExportProgress = () => invoke<{ done: number; total: number }>('get_export_progress');
/** Erases every activity and screenshot on this device; answers how many activities went. */
export const eraseMyData = () => invoke<number>('erase_my_data');
/** Today's blocks; with `limit`, only the first ones (a screenful to open on). */
export const getTodayActivities = (limit?: number) =>
  invoke<Activity[]>('get_today_activities', limit === undefined ? undefined : { limit });
export const getActivitiesForDate = (date: string) => invoke<Activity[]>('get_activities_for_date', { date });
export const updateActivityLabel = (id: string, label: string) => invoke<null>('update_activity_label', { id, label });
export const updateActivityTimes = (id: string, start: string, end: string, duration: number) =>
  invoke<null>('update_activity_times', { id, start, end, duration });
/** `clientId` null takes the block's client away. */
export const updateActivityClient = (id: string, clientId: string | null) =>
  invoke<null>('update_activity_client', { id, clientId });
export const getDailySummary = () => invoke<DailySummary>('get_daily_summary');
export const getClients = () => invoke<Client[]>('get_clients');
export const getPermissionsStatus = () => invoke<PermissionsStatus>('get_permissions_status');
export const requestScreenRecordingAccess = () => invoke<boolean>('request_screen_recording_access');
export const syncNow = () => invoke<null>('sync_now');
export const getMonthSummary = (year: number, month: number) =>
  invoke<DaySummary[]>('get_month_summary', { year, month });
export const getSyncStatus = () => invoke<SyncStatus>('get_sync_status');
export const getIdleMinutes = () => invoke<number>('get_idle_minutes');
export const setIdleMinutes = (minutes: number) => invoke<null>('set_idle_minutes', { minutes });
export const getRangeSummary = (from: string, to: string) => invoke<RangeSummary>('get_range_summary', { from, to });
export const getMyTasks = () => invoke<NotionTask[]>('get_my_tasks');
export const getTeamDeliverables = () => invoke<NotionDeliverable[]>('get_team_deliverables');
export const getTasksForDate = (date: string) => invoke<NotionTask[]>('get_tasks_for_date', { date });
export const refreshNotionData = () => invoke<null>('refresh_notion_data');
export const setNotionApiKey = (key: string) => invoke<null>('set_notion_api_key', { key });
/** Not every core answers this yet: a refusal means the key's state is unknown. */
export const getNotionStatus = () => invoke<NotionStatus>('get_notion_status');
export const askAssistant = (question: string) => invoke<string>('ask_assistant', { question });
export const getScreenshotInterval = () => invoke<number>('get_screenshot_interval');
export const setScreenshotInterval = (minutes: number) => invoke<null>('set_screenshot_interval', { minutes });
export const getWorkSchedule = () => invoke<CoreWorkSchedule>('get_work_schedule');
export const setWorkSchedule = (schedule: CoreWorkSchedule) => invoke<null>('set_work_schedule', { schedule });

// Shell facilities.

/** The desktop's save dialog for the export: the chosen path, or null when cancelled. */
export const chooseExportPath = (suggestedName: string) =>
  invoke<string | null>('shell:choose_export_path', { suggestedName });
export const settingsGet = (key: string) => invoke<unknown>('shell:settings_get', { key });
export const settingsSet = (key: string, value: unknown) => invoke<null>('shell:settings_set', { key, value });
export const settingsDelete = (key: string) => invoke<null>('shell:settings_delete', { key });
/** The connection as the tracker holds it; the device token itself never reaches the page. */
export interface ConnectionInfo {
  /** The stored server address, or null before the first connection. */
  apiUrl: string | null;
  /** Whether the tracker holds a device token for that address. */
  configured: boolean;
  /** The address of the local server ./scripts/run started, or null. */
  localServer: string | null;
}
/** A connection attempt: refused with the probe's status, or null when the server did not answer. */
export type ConnectResult =
  { connected: true; apiUrl: string } | { connected: false; status: number | null; error?: string };
export const connectionInfo = () => invoke<ConnectionInfo>('shell:connection');
/** The tracker checks the token against the server, then stores both and starts uploading. */
export const connectServer = (apiUrl: string, token: string) =>
  invoke<ConnectResult>('shell:connect', { apiUrl, token });
export const openLink = (url: string) => invoke<null>('shell:open_link', { url });
/** GET `path` of the configured server through the tracker, which adds the device token itself. */
export const httpGet = (path: string) => invoke<HttpResponse>('shell:http_get', { path });
export const autostartGet = () => invoke<boolean>('shell:autostart_get');
export const autostartSet = (enabled: boolean) => invoke<null>('shell:autostart_set', { enabled });
export const windowAccessGet = () => invoke<WindowAccessState>('shell:window_access_get');
export const windowAccessInstall = () => invoke<null>('shell:window_access_install');
export const appVersion = () => invoke<string>('shell:app_version');
export const updateCheck = () => invoke<UpdateCheckAnswer>('shell:update_check');
export const updateInstall = () => invoke<null>('shell:update_install');
export const updateProgress = () => invoke<UpdateProgress>('shell:update_progress');
/** Never answers: the process restarts. */
export const restartApp = () => invoke<never>('shell:restart');
