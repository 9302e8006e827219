import { Bot } from 'lucide-react';

// Placeholder until the conversation is built; the chat fills the whole main area.
export function ChatView() {
  return (
    <div className="flex h-full flex-col">
      <header className="flex h-16 items-center gap-3 border-b border-border px-6">
        <div className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent/20">
          <Bot size={18} className="text-accent" />
        </div>
        <div>
          <h1 className="text-base font-semibold text-text-primary">Asistente IA</h1>
          <p className="text-xs text-text-secondary">Pregunta sobre tu tiempo y productividad</p>
        </div>
      </header>
    </div>
  );
}
