import { useEffect, useState } from 'react';
import { errorText } from '../../lib/bridge';
import type { Client } from '../../lib/types';
import { answerIdleQuestion, getIdleQuestion, type IdleAnswer, type IdleQuestion } from './workday';

/** How often the window asks the core whether a question waits: about a sampling cycle. */
const POLL_MS = 3_000;

/**
 * The question after coming back from an idle stretch, across the top of the window until it is
 * answered, dismissed or lapses (the core drops it after five minutes back at work).
 */
export function IdleQuestionStrip({ clients }: { clients: readonly Client[] }) {
  const [question, setQuestion] = useState<IdleQuestion | null>(null);
  const [pickingClient, setPickingClient] = useState(false);
  const [clientId, setClientId] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const poll = () =>
      getIdleQuestion().then(
        (q) => {
          if (!live) return;
          setQuestion((shown) => (shown && q && shown.to === q.to ? shown : q));
          if (!q) setPickingClient(false);
        },
        () => {},
      );
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  if (!question) return null;
  const answer = (kind: IdleAnswer, client: string | null = null) =>
    answerIdleQuestion(kind, client).then(
      () => {
        setQuestion(null);
        setPickingClient(false);
        setError(null);
      },
      (e: unknown) => setError(errorText(e)),
    );
  const offered = clients.filter((c) => !c.archived);
  const button = 'rounded-lg border border-border px-3 py-1 text-xs hover:bg-surface-hover';

  return (
    <div
      role="dialog"
      aria-label="Inactividad"
      data-testid="idle-question"
      className="flex shrink-0 flex-wrap items-center gap-2 border-b border-accent/30 bg-accent/10 px-6 py-3 text-sm"
    >
      <span className="flex-1">{question.text}</span>
      {!pickingClient ? (
        <>
          <button type="button" className={button} onClick={() => void answer('rest')}>
            Descanso
          </button>
          <button type="button" className={button} onClick={() => setPickingClient(true)}>
            Trabajo sin ordenador
          </button>
          <button type="button" className={button} onClick={() => void answer('meeting')}>
            Reunión
          </button>
          <button type="button" className={button} onClick={() => void answer('dismiss')}>
            Descartar
          </button>
        </>
      ) : (
        <>
          <select
            aria-label="Cliente"
            value={clientId}
            onChange={(e) => setClientId(e.target.value)}
            className="rounded-lg border border-border bg-surface px-2 py-1 text-xs"
          >
            <option value="">Sin cliente</option>
            {offered.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
          <button type="button" className={button} onClick={() => void answer('offline_work', clientId || null)}>
            Guardar
          </button>
          <button type="button" className={button} onClick={() => setPickingClient(false)}>
            Volver
          </button>
        </>
      )}
      {error && (
        <span role="alert" className="w-full text-error">
          {error}
        </span>
      )}
    </div>
  );
}
