import { Info } from 'lucide-react';
import { appVersion } from '../../lib/bridge';
import { useBridgeQuery } from '../../lib/use-bridge-query';
import { AccountRow } from './account-row';
import { Row, Section } from './settings-parts';
import { UpdateControl } from './update-control';

/** The version line before the shell has answered, or when it could not. */
const UNKNOWN_VERSION = '—';
const logVersionFailure = (error: unknown) => console.error('Failed to read the app version:', error);

/** "Acerca de": the running version, the update check and the account. */
export function AboutSection() {
  const version = useBridgeQuery(appVersion, { onError: logVersionFailure }).data ?? null;

  return (
    <Section icon={Info} color="text-text-secondary" title="Acerca de">
      <Row>
        <div className="flex-1">
          <div className="text-sm font-medium text-text-primary">Orbanel Tracker</div>
          <div className="text-xs text-text-secondary" data-testid="app-version">
            Versión {version ?? UNKNOWN_VERSION}
          </div>
        </div>
        <UpdateControl />
      </Row>
      <AccountRow />
    </Section>
  );
}
