import { CircleCheck } from 'lucide-react';
import type { Client } from '../../lib/types';
import { Row, Section } from './settings-parts';

/** The seeded internal client is not one of the agency's customers. */
const HIDDEN_CLIENT_ID = 'internal';

/** "Clientes": the root's client list, read only. */
export function ClientsSection({ clients }: { clients: Client[] }) {
  const listed = clients.filter((client) => client.id !== HIDDEN_CLIENT_ID && !client.archived);
  return (
    <Section icon={CircleCheck} color="text-success" title="Clientes">
      <Row>
        <p className="text-sm text-text-secondary">
          Los clientes se detectan automáticamente de tu actividad. Puedes ajustar las palabras clave y colores a
          continuación.
        </p>
      </Row>
      {listed.map((client) => (
        <Row key={client.id}>
          <span className="h-3 w-3 shrink-0 rounded-full" style={{ background: client.color }} />
          <span className="text-sm font-medium text-text-primary" data-testid="client-name">
            {client.name}
          </span>
          <span className="truncate text-xs text-text-secondary">{client.keywords.slice(0, 3).join(', ')}</span>
        </Row>
      ))}
    </Section>
  );
}
