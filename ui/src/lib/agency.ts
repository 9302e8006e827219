// The agency's own values (server, administrator, placeholders, task board, seed clients),
// shared with the core's build. The page reads config/agency.json here and nowhere else.
import agencyConfig from '../../../config/agency.json';
import type { Client } from './types';

/** A client the store starts with; the page adds the empty project list of a stored client. */
export type SeedClient = Omit<Client, 'projectIds' | 'archived'>;

export interface NotionConfig {
  apiBase: string;
  tasksDatabaseId: string;
  deliverablesDatabaseId: string;
  /** How the task board's integration keys begin (the key field's placeholder). */
  keyPrefix: string;
}

export interface AgencyConfig {
  agencyName: string;
  defaultApiUrl: string;
  apiUrlPlaceholder: string;
  tokenPlaceholder: string;
  adminFirstName: string;
  adminFullName: string;
  adminInitials: string;
  notion: NotionConfig;
  seedClients: SeedClient[];
}

export const agency: AgencyConfig = agencyConfig;

/** The seed clients as get_clients returns them. */
export function seedClients(): Client[] {
  return agency.seedClients.map((seed) => ({ ...seed, projectIds: [], archived: false }));
}
