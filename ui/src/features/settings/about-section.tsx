import { Info } from 'lucide-react';
import { appVersion, getSyncStatus } from '../../lib/bridge';
import { useBridgeQuery } from '../../lib/use-bridge-query';
import type { SyncStatus } from '../../lib/types';
import { memberName, useMember } from '../../lib/member';
import { syncLine, type SyncTone } from './account';
import { Row, Section } from './settings-parts';
import { UpdateControl } from './update-control';

/** The version line before the shell has answered, or when it could not. */
const UNKNOWN_VERSION = '—';
/** The sync line follows passes that end while the view is open. */
const SYNC_POLL_MS = 5_000;

const TONE_CLASSES: Record<SyncTone, { text: string; dot: string }> = {
  ok: { text: 'text-success', dot: 'bg-success' },
  waiting: { text: 'text-warning', dot: 'bg-warning' },
  error: { text: 'text-error', dot: 'bg-error' },
  off: { text: 'text-text-secondary', dot: 'bg-border' },
};

const logVersionFailure = (error: unknown) => console.error('Failed to read the app version:', error);
const logSyncFailure = (error: unknown) => console.error('Failed to read the sync status:', error);

/** The server's word on this device's member (shared with the sidebar), and the core's sync state, polled. */
function useAccount(): { name: string; sync: SyncStatus | null } {
  const member = useMember();
  const sync = useBridgeQuery(getSyncStatus, { everyMs: SYNC_POLL_MS, onError: logSyncFailure });
  return { name: memberName(member), sync: sync.data ?? null };
}

/** "Acerca de": the running version, the update check and the account. */
export function AboutSection() {
  const version = useBridgeQuery(appVersion, { onError: logVersionFailure }).data ?? null;
  const { name, sync } = useAccount();
  const line = sync ? syncLine(sync, new Date()) : null;
  const tone = TONE_CLASSES[line?.tone ?? 'off'];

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
      <Row>
        <div className="flex-1">
          <div className="text-sm font-medium text-text-primary">Cuenta</div>
          <div className="text-xs text-text-secondary" data-testid="account-name">
            Conectado como {name}
          </div>
        </div>
        {/* Half the row each: a long state wraps on its own side instead of squeezing the name. */}
        <span className={`min-w-0 flex-1 text-right text-sm ${tone.text}`} data-testid="sync-line">
          <span className={`mr-1.5 inline-block h-2 w-2 rounded-full align-middle ${tone.dot}`} />
          {line?.text ?? '—'}
        </span>
      </Row>
    </Section>
  );
}
