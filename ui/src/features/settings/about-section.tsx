import { Info } from 'lucide-react';
import { useEffect, useState } from 'react';
import { agency } from '../../lib/agency';
import { appVersion } from '../../lib/bridge';
import { Row, Section } from './settings-parts';
import { UpdateControl } from './update-control';

/** The version line before the shell has answered, or when it could not. */
const UNKNOWN_VERSION = '—';

/** "Acerca de": the running version, the update check and the account. */
export function AboutSection() {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    appVersion().then(
      (running) => current && setVersion(running),
      (error: unknown) => console.error('Failed to read the app version:', error),
    );
    return () => {
      current = false;
    };
  }, []);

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
          <div className="text-xs text-text-secondary">Conectado como {agency.adminFullName}</div>
        </div>
        <span className="flex items-center gap-1.5 text-sm text-success">
          <span className="h-2 w-2 rounded-full bg-success" />
          Sincronizado
        </span>
      </Row>
    </Section>
  );
}
