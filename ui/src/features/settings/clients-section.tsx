import { CircleCheck } from 'lucide-react';
import type { Client } from '../../lib/types';
import { Row, Section } from './settings-parts';

/** The seeded internal client is not one of the agency's customers. */
const HIDDEN_CLIENT_ID = 'internal';

/** "Clientes": the root's client list, read only: the agency edits it in its console. */
export function ClientsSection({ clients }: { clients: Client[] }) {
  const listed = clients.filter((client) => client.id !== HIDDEN_CLIENT_ID && !client.archived);
  return (
    <Section icon={CircleCheck} color="text-success" title="Clientes">
      <Row>
        <p className="text-sm text-text-secondary">
          Los clientes se detectan automáticamente de tu actividad por sus palabras clave. La lista de la agencia, con
          sus palabras clave y colores, se edita en la consola del propietario.
        </p>
      </Row>
      {listed.map((client) => (
        <Row key={client.id}>
          <span className="h-3 w-3 shrink-0 rounded-full" style={{ background: client.color }} />
          <span className="text-sm font-medium text-text-primary" data-testid="client-name">
            {client.name}
          </span>
          <KeywordList keywords={client.keywords} />
        </Row>
      ))}
    </Section>
  );
}

/** Keywords shown before the rest are left to "…" and the hover title. */
const SHOWN_KEYWORDS = 3;

/** A client's keywords: the first few and "…" when there are more, every one in the hover title. */
function KeywordList({ keywords }: { keywords: readonly string[] }) {
  const all = keywords.join(', ');
  const shown = keywords.slice(0, SHOWN_KEYWORDS).join(', ') + (keywords.length > SHOWN_KEYWORDS ? ', …' : '');
  return (
    <span className="min-w-0 truncate text-xs text-text-secondary" title={all} data-testid="client-keywords">
      {shown}
    </span>
  );
}
