// The Chat view's messages: the welcome line and the records of each turn.

import { agency } from '../../lib/agency';

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  timestamp: Date;
}

export const APOLOGY = 'Lo siento, no pude procesar esa solicitud. Por favor, inténtalo de nuevo.';

/** The welcome example names one of the agency's own clients (the first that is not internal). */
export function exampleClientName(): string {
  const client = agency.seedClients.find((seed) => seed.id !== 'internal');
  return client?.name ?? agency.agencyName;
}

export function greeting(now: Date): ChatMessage {
  return {
    id: 'greeting',
    role: 'assistant',
    content:
      "¡Hola! Soy tu asistente de Orbanel Tracker. Pregúntame sobre tu tiempo, productividad o tareas. Por ejemplo: '¿En qué trabajé hoy?' o '¿Cuánto tiempo en " +
      exampleClientName() +
      " esta semana?'",
    timestamp: now,
  };
}

export function message(kind: 'user' | 'assistant' | 'error', content: string, now: Date): ChatMessage {
  return { id: `${kind}-${now.getTime()}`, role: kind === 'user' ? 'user' : 'assistant', content, timestamp: now };
}
