// Records exchanged with the core, in the JSON form the commands return, and the agency
// server's team summary.

export interface Activity {
  id: string;
  timestampStart: string;
  timestampEnd: string;
  durationSeconds: number;
  appName: string;
  windowTitle: string;
  url?: string | null;
  clientId?: string | null;
  projectId?: string | null;
  category?: string | null;
  confidenceScore: number;
  isIdle: boolean;
  isMeeting: boolean;
  synced: boolean;
  manuallyCorrected: boolean;
  customLabel?: string | null;
  /** Why the agency's server refused the block as last sent (its English words); null once accepted or corrected. */
  serverRefusal?: string | null;
}

export interface Client {
  id: string;
  name: string;
  keywords: string[];
  urls: string[];
  color: string;
  projectIds: string[];
  /** No longer one of the agency's clients: never offered, still names and colours past time. */
  archived: boolean;
}

export interface ClientTime {
  clientId: string;
  clientName: string;
  seconds: number;
  color: string;
}

export interface CategoryTime {
  category: string;
  seconds: number;
}

/** The figures a day's and a range's summaries both carry. */
export interface SummaryFigures {
  totalSeconds: number;
  productiveSeconds: number;
  meetingSeconds: number;
  idleSeconds: number;
  byClient: ClientTime[];
  byCategory: CategoryTime[];
}

export interface DailySummary extends SummaryFigures {
  date: string;
}

/** The totals of the local days `from` to `to` (both included), as a day's summary has them. */
export interface RangeSummary extends SummaryFigures {
  from: string;
  to: string;
}

/** The state of uploads as the core knows it; instants are UTC texts, null when never. */
export interface SyncStatus {
  configured: boolean;
  lastUploadAt: string | null;
  pending: number;
  lastError: string | null;
  lastErrorAt: string | null;
}

export interface TrackingState {
  isTracking: boolean;
  isIdle: boolean;
  currentApp: string | null;
  currentWindow: string | null;
  sessionStart: string | null;
  todayTotalSeconds: number;
  /** The end of a pause with an end (UTC, "Z"); null while tracking or during an open-ended pause. */
  pausedUntil?: string | null;
}

/** What a private-window rule looks at: the application's name, the window title or the address. */
export type PrivateRuleKind = 'app' | 'title' | 'url';

export interface PrivateRule {
  kind: PrivateRuleKind;
  text: string;
}

/** The three lists of private-window rules a device applies. */
export interface PrivateRules {
  builtIn: PrivateRule[];
  member: PrivateRule[];
  agency: PrivateRule[];
}

/** How long a pause with an end lasts. */
export type PauseLength = '15m' | '1h' | 'tomorrow';

export interface PermissionsStatus {
  screen_recording: boolean;
}

/** Whether the tracker can read the window in front on this desktop (shell facility). */
export interface WindowAccessState {
  access: 'available' | 'needs_install' | 'waiting' | 'unavailable';
  /** 'gnome' or 'kde' where the add-on that reads windows belongs to one, else ''. */
  desktop: string;
}

export interface HttpResponse {
  status: number;
  body: string;
}

export interface UpdateOffer {
  version: string;
  currentVersion: string;
  notes?: string;
  pubDate?: string;
}

/**
 * The shell's answer when it offers nothing at all: updates are off (no key configured in this
 * install), this copy is a distribution package's (its package manager updates it), or it is
 * updated by other means than the program (not a release install).
 */
export interface UpdatesUnavailable {
  updates: 'off' | 'package' | 'elsewhere';
}

/** The shell's answer to an update check: an offer, a reason it offers none, or null when up to date. */
export type UpdateCheckAnswer = UpdateOffer | UpdatesUnavailable | null;

/** The shell's install of an offered update, polled while it runs. */
export interface UpdateProgress {
  state: 'idle' | 'downloading' | 'installed' | 'failed';
  received: number;
  /** 0 when the server did not say. */
  total: number;
}

export interface TopClient {
  clientId?: string;
  clientName: string;
  seconds: number;
  color: string;
}

/** One day of a month as get_month_summary returns it (only days with data). */
export interface DaySummary {
  date: string;
  totalSeconds: number;
  productiveSeconds?: number;
  topClients: TopClient[];
}

/** A task of the task board; `date` is YYYY-MM-DD, null or empty. */
export interface NotionTask {
  id: string;
  title: string;
  status: string;
  priority: string;
  service: string;
  date: string | null;
  url: string;
}

export interface NotionDeliverable {
  id: string;
  title: string;
  status: string;
  project: string;
  stage: string;
  dueDate: string | null;
  priority?: string;
  url: string;
}

/** Whether the core holds a key for the task board (it keeps the key in memory only). */
export interface NotionStatus {
  keyConfigured: boolean;
}

/** The core's schedule record: `workDays` holds seven flags, Monday first. */
export interface CoreWorkSchedule {
  startHour: number;
  startMinute: number;
  endHour: number;
  endMinute: number;
  workDays: boolean[];
  configured: boolean;
}

// The agency server's team summary, as the Team view reads it.

export interface MemberClientTime {
  clientName: string;
  seconds: number;
  color: string;
}

export interface TeamMember {
  id: string;
  name: string;
  role: string;
  totalSeconds: number;
  idleSeconds: number;
  productiveSeconds: number;
  meetingSeconds: number;
  lastSeenAt?: string | null;
  currentApp?: string | null;
  currentWindow?: string | null;
  byClient: MemberClientTime[];
}

export interface TeamSummary {
  members: TeamMember[];
  asRole: string;
}
