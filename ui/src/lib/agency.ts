// The agency's own values (server, administrator, placeholders), shared with the core's build.
import agencyConfig from '../../../config/agency.json';

export interface AgencyConfig {
  agencyName: string;
  defaultApiUrl: string;
  apiUrlPlaceholder: string;
  tokenPlaceholder: string;
  adminFirstName: string;
  adminFullName: string;
  adminInitials: string;
}

export const agency: AgencyConfig = agencyConfig;
