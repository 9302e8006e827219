// The console API's answers, as the server writes them.

export interface WeekMember {
  id: string;
  name: string;
  /** Worked seconds of each of the week's seven days. */
  seconds: number[];
  total: number;
  /** Productive share 0..1, null when nothing counts toward it. */
  productiveShare: number | null;
}

export interface WeekReport {
  days: string[];
  members: WeekMember[];
  totals: number[];
  total: number;
}

export interface MemberSeconds {
  id: string;
  name: string;
  seconds: number;
}

export interface ClientHours {
  /** null: time with no client. */
  id: string | null;
  name: string;
  color: string;
  seconds: number;
  members: MemberSeconds[];
}

export interface ClientsReport {
  from: string;
  to: string;
  total: number;
  clients: ClientHours[];
  categories: { category: string; seconds: number }[];
}

export interface ConsoleMember {
  id: string;
  name: string;
  role: 'admin' | 'member';
  revoked: boolean;
  lastSeen: string | null;
  appVersion: string | null;
  osVersion: string | null;
}

export interface AgencyClient {
  id: string;
  name: string;
  color: string;
  keywords: string[];
  urls: string[];
  archived: boolean;
}

export interface AgencyClientList {
  version: number;
  clients: AgencyClient[];
}

/** What the console sends to add or change a client. */
export type ClientFields = Pick<AgencyClient, 'name' | 'color' | 'keywords' | 'urls'>;
