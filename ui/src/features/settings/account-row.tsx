import { getSyncStatus } from '../../lib/bridge';
import { loadConnection, useChangeConnection } from '../../lib/connection-settings';
import { useMember } from '../../lib/member';
import { useBridgeQuery } from '../../lib/use-bridge-query';
import type { SyncStatus } from '../../lib/types';
import { refusedLine, syncLine, tokenRefused, type SyncTone } from './account';
import { TOKEN_REFUSED } from '../../lib/failure-text';
import { Row } from './settings-parts';

/** The sync line follows passes that end while the view is open. */
const SYNC_POLL_MS = 5_000;

const TONE_CLASSES: Record<SyncTone, { text: string; dot: string }> = {
  ok: { text: 'text-success', dot: 'bg-success' },
  waiting: { text: 'text-warning', dot: 'bg-warning' },
  error: { text: 'text-error', dot: 'bg-error' },
  off: { text: 'text-text-secondary', dot: 'bg-border' },
};

const logSyncFailure = (error: unknown) => console.error('Failed to read the sync status:', error);
const logConnectionFailure = (error: unknown) => console.error('Failed to read the connection:', error);

/**
 * The server's word on this device's member (shared with the sidebar), the server in use, and the
 * core's sync state, polled.
 */
function useAccount(): { who: string; refused: boolean; apiUrl: string | null; sync: SyncStatus | null } {
  const { member, refused } = useMember();
  const connection = useBridgeQuery(loadConnection, { onError: logConnectionFailure });
  const sync = useBridgeQuery(getSyncStatus, { everyMs: SYNC_POLL_MS, onError: logSyncFailure });
  const who = member ? `Conectado como ${member.name}` : 'El servidor aún no ha confirmado a nombre de quién';
  return { who, refused, apiUrl: connection.data?.apiUrl ?? null, sync: sync.data ?? null };
}

/** "Cuenta": who is connected, where uploads stand, and the way to another server or token. */
export function AccountRow() {
  const account = useAccount();
  const { who, apiUrl, sync } = account;
  const changeConnection = useChangeConnection();
  // The server's refusal of the token shows at its first answer, whether that came to the sync
  // pass or to the page's own question of who is connected.
  const refused = account.refused || tokenRefused(sync);
  const line = refused ? refusedLine(sync, TOKEN_REFUSED) : sync ? syncLine(sync, new Date(), apiUrl) : null;
  const tone = TONE_CLASSES[line?.tone ?? 'off'];

  return (
    <Row>
      <div className="flex-1">
        <div className="text-sm font-medium text-text-primary">Cuenta</div>
        <div className="text-xs text-text-secondary" data-testid="account-name">
          {who}
        </div>
      </div>
      {/* Half the row each: a long state wraps on its own side instead of squeezing the name, and
          the button stays beside it. */}
      <div className="flex min-w-0 flex-1 items-center justify-end gap-3">
        <span className={`min-w-0 text-right text-sm ${tone.text}`} data-testid="sync-line">
          <span className={`mr-1.5 inline-block h-2 w-2 rounded-full align-middle ${tone.dot}`} />
          {line?.text ?? '—'}
        </span>
        {changeConnection && (
          <button
            type="button"
            onClick={changeConnection}
            className={`shrink-0 rounded-lg px-3 py-1.5 text-xs font-medium transition-colors ${
              refused
                ? 'bg-accent text-white hover:bg-accent-hover'
                : 'bg-surface-hover text-text-primary hover:bg-border'
            }`}
          >
            Cambiar servidor o token
          </button>
        )}
      </div>
    </Row>
  );
}
